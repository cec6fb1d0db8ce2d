// Fetches against the loopback HTTPS server.
#include "core/bootstrap/download_client.hpp"

#include <gtest/gtest.h>

#include "core/app/app_info.hpp"
#include "kit/https_server.hpp"

namespace corvanthel::bootstrap {
namespace {

using namespace std::chrono_literals;
using testing::HttpsTestServer;

// Fixture for the fetch tests. GoogleTest builds a fresh object for each test, so each one starts
// its own loopback server with an empty request log; the exact counts on requests() depend on
// that. Tests either store a file with put_file and fetch it under /files/, or ask for a built-in
// path such as /status/404 or /stall. The helpers below trust the certificate that server_
// presents.
class DownloadClientTest : public ::testing::Test {
 protected:
  // The ca_file is what lets the handshake succeed: the certificate test below leaves it out and
  // is refused. The request limit is a parameter so that a test of a stalled reply can shorten it
  // while the connect limit stays at 5 s.
  HttpClient client(std::chrono::milliseconds request_timeout = 10s) const {
    return HttpClient({.user_agent = std::string(kUserAgent),
                       .request_timeout = request_timeout,
                       .connect_timeout = 5s,
                       .ca_file = server_.ca_file()});
  }
  // The manifest road: what set-up and the update check read their texts through.
  Result<std::string> fetch_text(const std::string& url,
                                 std::chrono::milliseconds request_timeout = 10s) const {
    // A shortened limit goes to the manifest client alone; the download client keeps the 10 s
    // default.
    HttpHelperDownloader downloader({.manifest = client(request_timeout), .download = client()});
    return downloader.fetch_text(url);
  }
  HttpsTestServer server_;
};

// One downloader serves both roads: the manifest text and the program bytes.
TEST_F(DownloadClientTest, FetchesTextAndBytesAndSendsTheUserAgent) {
  server_.put_file("corvanthel-versions.ini", "[tool.ffmpeg]\nversion=8.1.0\n");
  // The literal is split because a hex escape takes in all hex digits that follow it, and the E of
  // ELF is one. The explicit length 7 counts 7f, E, L, F, 00, ff and 01; without it the string
  // would end at the zero byte and hold four characters.
  const std::string binary("\x7f" "ELF\x00\xff\x01", 7);
  server_.put_file("tools/linux/ffmpeg", binary);

  HttpHelperDownloader downloader({.manifest = client(), .download = client()});
  Result<std::string> text = downloader.fetch_text(server_.url("/files/corvanthel-versions.ini"));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "[tool.ffmpeg]\nversion=8.1.0\n");

  Result<Bytes> bytes = downloader.fetch_bytes(server_.url("/files/tools/linux/ffmpeg"));
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  // The zero and the ff byte must come back unchanged, which shows that fetch_bytes does no
  // charset decoding.
  EXPECT_EQ(std::string(bytes->begin(), bytes->end()), binary);

  const auto seen = server_.requests();
  // ASSERT stops the test here on a wrong count, since the lines below index the log. The log is
  // in order of arrival: text first, then bytes.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/files/corvanthel-versions.ini");
  EXPECT_EQ(seen[0].user_agent, std::string("Corvanthel/") + app::kAppVersion);
  EXPECT_EQ(seen[1].user_agent, std::string("Corvanthel/") + app::kAppVersion);
}

// Success depends on the number alone: 299 passes although it has no well-known phrase, while 304
// fails because it lies outside 200 to 299. For 599 the error carries a fixed placeholder where
// the phrase would stand.
TEST_F(DownloadClientTest, StatusOutsideTwoHundredsIsAnError) {
  struct Case {
    std::string name;
    std::string path;
    std::optional<std::string> expected_error;  // none: success
  };
  // The address is known once the server runs, so the expected sentences hold {url} and the loop
  // fills it in.
  const std::vector<Case> cases = {
      {.name = "not found",
       .path = "/status/404",
       .expected_error = "The download server returned HTTP 404 Not Found for {url}."},
      {.name = "unavailable",
       .path = "/status/503",
       .expected_error = "The download server returned HTTP 503 Service Unavailable for {url}."},
      {.name = "not modified",
       .path = "/status/304",
       .expected_error = "The download server returned HTTP 304 Not Modified for {url}."},
      {.name = "no phrase",
       .path = "/status/299",
       .expected_error = std::nullopt},
      {.name = "unknown code",
       .path = "/status/599",
       .expected_error = "The download server returned HTTP 599 <unknown status code> for {url}."},
      {.name = "no content is a success", .path = "/status/204", .expected_error = std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = server_.url(c.path);
    Result<Bytes> bytes = client().get(url);
    if (!c.expected_error) {
      EXPECT_TRUE(bytes.ok()) << bytes.error();
      // A success case has no expected sentence, so it must leave before the optional is
      // dereferenced below.
      continue;
    }
    ASSERT_FALSE(bytes.ok());
    std::string expected = *c.expected_error;
    // Each expected_error must contain {url}: if find returned npos, replace would throw
    // std::out_of_range. The 5 is the length of the placeholder.
    expected.replace(expected.find("{url}"), 5, url);
    EXPECT_EQ(bytes.error(), expected);
  }
}

TEST_F(DownloadClientTest, RedirectsOnlyToHttpsAndAtMostTen) {
  server_.put_file("manifest.ini", "[app]\nversion=1.2.0\n");
  // The final text equals the stored file, so the redirect was followed to its target and was not
  // itself taken as the answer.
  Result<std::string> to_https = fetch_text(server_.url("/redirect-https/files/manifest.ini"));
  ASSERT_TRUE(to_https.ok()) << to_https.error();
  EXPECT_EQ(*to_https, "[app]\nversion=1.2.0\n");

  Result<std::string> to_http = fetch_text(server_.url("/redirect-http/files/manifest.ini"));
  ASSERT_FALSE(to_http.ok());
  // Matching a fragment pins the reason, a refused protocol, and leaves the rest of the sentence
  // free to change.
  EXPECT_NE(to_http.error().find("Protocol \"http\""), std::string::npos) << to_http.error();

  // The two sides of the limit: a chain of 10 redirects still succeeds, a chain of 11 fails.
  EXPECT_TRUE(client().get(server_.url("/redirect-chain/10")).ok());
  Result<Bytes> too_many = client().get(server_.url("/redirect-chain/11"));
  ASSERT_FALSE(too_many.ok());
  EXPECT_NE(too_many.error().find("Maximum (10) redirects"), std::string::npos) << too_many.error();

  // A plain-http address is refused before any connection.
  EXPECT_FALSE(client().get("http://127.0.0.1:1/plain").ok());
}

// Two separate reasons for refusal: first an issuer the client does not trust, then a trusted
// certificate presented for another host name.
TEST_F(DownloadClientTest, UntrustedOrMismatchedCertificateIsRefused) {
  // Generous limits: the system roots and the handshake take seconds on a loaded machine, and
  // a timeout would hide the refusal.
  HttpClient system_roots({.user_agent = std::string(kUserAgent),
                           .request_timeout = 60s,
                           .connect_timeout = 30s,
                           .ca_file = std::nullopt});
  Result<Bytes> bytes = system_roots.get(server_.url("/status/200"));
  ASSERT_FALSE(bytes.ok());
  EXPECT_NE(bytes.error().find("certificate"), std::string::npos) << bytes.error();

  // The certificate names 127.0.0.1 only.
  std::string other_name = server_.url("/status/200");
  other_name.replace(other_name.find("127.0.0.1"), 9, "localhost");
  Result<Bytes> wrong_host = client().get(other_name);
  ASSERT_FALSE(wrong_host.ok());
  EXPECT_NE(wrong_host.error().find("localhost"), std::string::npos) << wrong_host.error();
  // Both refusals came during the handshake, before an HTTP request was sent, so the server logged
  // nothing.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(DownloadClientTest, StalledBodyEndsAtTheRequestTimeout) {
  // With 1.5 s for the request and 5 s for connecting, the request limit is the one that runs out.
  // It has to cover the body as well, not just the wait for a connection.
  Result<std::string> text = fetch_text(server_.url("/stall"), 1500ms);
  ASSERT_FALSE(text.ok());
  EXPECT_NE(text.error().find("timed out"), std::string::npos) << text.error();
}

// The result is UTF-8 whatever was sent. Latin-1 e9 becomes c3 a9, and a byte that cannot be
// decoded, such as ff, becomes the replacement character ef bf bd while its neighbours a and z
// stay.
TEST_F(DownloadClientTest, TextIsDecodedByTheDeclaredCharset) {
  struct Case {
    std::string name;
    std::string file;
    std::string bytes;
    std::string expected;
  };
  // A case gives the server just a name and bytes, so the declared charset follows from the file
  // extension. The letter after \xff has to be one that is not a hex digit, as z is, or the escape
  // would swallow it.
  const std::vector<Case> cases = {
      {.name = "utf-8", .file = "a.txt", .bytes = "caf\xc3\xa9", .expected = "caf\xc3\xa9"},
      {.name = "latin-1", .file = "b.latin1", .bytes = "caf\xe9", .expected = "caf\xc3\xa9"},
      {.name = "bad utf-8", .file = "c.txt", .bytes = "a\xffz", .expected = "a\xef\xbf\xbdz"},
      {.name = "no charset", .file = "d.bin", .bytes = "a\xffz", .expected = "a\xef\xbf\xbdz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server_.put_file(c.file, c.bytes);
    Result<std::string> text = fetch_text(server_.url("/files/" + c.file));
    ASSERT_TRUE(text.ok()) << text.error();
    EXPECT_EQ(*text, c.expected);
  }
}

// Fetching does not judge emptiness. An empty helper file is refused later, by
// install_helper_artifact.
TEST_F(DownloadClientTest, EmptyBodyIsASuccess) {
  server_.put_file("empty.ini", "");
  Result<std::string> text = fetch_text(server_.url("/files/empty.ini"));
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "");
  Result<Bytes> bytes = client().get(server_.url("/files/empty.ini"));
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_TRUE(bytes->empty());
}

// Needs no server: it reads the settings of the clients the program builds for itself. The
// manifest gets 15 s for the whole request, a helper download 1800 s, which is half an hour.
TEST(DownloadClientSettings, BuiltClientsCarryTheirTimeouts) {
  const HelperHttpClients clients = build_http_client();
  EXPECT_EQ(clients.manifest.settings().user_agent, std::string("Corvanthel/") + app::kAppVersion);
  EXPECT_EQ(clients.manifest.settings().request_timeout, 15s);
  EXPECT_EQ(clients.manifest.settings().connect_timeout, 0s);
  EXPECT_EQ(clients.download.settings().user_agent, std::string("Corvanthel/") + app::kAppVersion);
  EXPECT_EQ(clients.download.settings().request_timeout, 1800s);
  EXPECT_EQ(clients.download.settings().connect_timeout, 15s);
  EXPECT_FALSE(clients.download.settings().ca_file.has_value());
  // The host macro must expand to a string literal, because the three pieces are joined at compile
  // time.
  EXPECT_EQ(downloads_base(), "https://" CORVANTHEL_DOWNLOAD_HOST "/corvanthel/downloads");
}

}  // namespace
}  // namespace corvanthel::bootstrap
