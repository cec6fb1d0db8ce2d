// Native dialogs (GtkFileChooserNative, GtkMessageDialog) and the system opener (GIO).
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>

#include "shell/bridge.hpp"

namespace corvanthel::shell {

class GtkServices final : public ShellServices {
 public:
  // Dialogs are made transient for `parent` once it is set.
  void set_parent(GtkWindow* parent) { parent_ = parent; }

  void show_open_dialog(const OpenDialogOptions& options,
                        std::function<void(std::vector<std::string>)> done) override;
  void show_save_dialog(const SaveDialogOptions& options,
                        std::function<void(std::optional<std::string>)> done) override;
  void show_message_dialog(const MessageDialogOptions& options,
                           std::function<void(bool)> done) override;
  Result<void> open_path(const OpenTarget& target) override;
  Result<void> open_url(const std::string& url) override;

 private:
  // Opens the chooser on dialog_start_folder.
  void start_in_folder(GtkFileChooser* chooser) const;

  GtkWindow* parent_ = nullptr;
  std::shared_ptr<std::optional<std::string>> last_pick_folder_ =
      std::make_shared<std::optional<std::string>>();
};

}  // namespace corvanthel::shell
