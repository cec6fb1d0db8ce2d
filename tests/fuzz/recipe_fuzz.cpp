// Recipes: a recipe that reads names a tool, and its job request carries the run section whole.
#include <algorithm>

#include "core/app/recipes.hpp"
#include "fuzz_check.hpp"

using namespace corvanthel;

// Text that does not read as a recipe is passed over; a recipe that reads is turned into a job
// request, whose tool, options and number of inputs are then checked against the run section it
// came from.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto recipe = app::parse_recipe(fuzz::as_text(data, size));
  if (!recipe) {
    return 0;
  }
  FUZZ_EXPECT(recipe->run.contains("tool"));
  auto request = app::recipe_job_request(*recipe);
  FUZZ_EXPECT(request.ok());
  FUZZ_EXPECT(request->tool_id == recipe->run.at("tool"));
  FUZZ_EXPECT(request->options == recipe->run);
  const auto inputs = recipe->run.find("inputs");
  // The conditional yields a temporary string, which this reference keeps alive to the end of the
  // function.
  const std::string& listed = inputs == recipe->run.end() ? std::string() : inputs->second;
  // One more than the commas: "a,b" counts 2, and a key with an empty value still counts 1.
  const std::size_t expected_inputs =
      inputs == recipe->run.end()
          ? 0
          : static_cast<std::size_t>(std::count(listed.begin(), listed.end(), ',')) + 1;
  FUZZ_EXPECT(request->inputs.size() == expected_inputs);
  return 0;
}
