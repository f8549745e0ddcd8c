/*
 * Checks the event scripts that deliver texts to the page and how they escape what a script cannot
 * hold. Also checks how request paths map to client files and how file extensions map to content
 * types.
 */
#include "shell/desktop/page_bridge.h"

#include <gtest/gtest.h>

#include "shell/desktop/page_scheme.h"

namespace talu::shell::desktop {
namespace {

TEST(PageBridgeTest, EventScriptCarriesEveryTextInOrder) {
  // Each text becomes one string literal in a single array, kept in order, with its inner quotes
  // escaped.
  EXPECT_EQ(EventScript("msg", {R"({"a":"x"})", "two"}),
            R"(window.taluDesktop&&window.taluDesktop.__emit("msg",["{\"a\":\"x\"}","two"]);)");
}

// Texts that would end a script literal or break a line inside it are escaped.
TEST(PageBridgeTest, EventScriptEscapesWhatScriptsCannotHold) {
  // Mixes a quote, a backslash, a newline, U+2028, U+2029, a closing script tag, a control byte
  // and a byte that is not valid UTF-8.
  const std::string text = "a\"b\\c\nd\u2028e\u2029f</script>\x01g\xff";
  const std::string script = EventScript("msg", {text});
  EXPECT_EQ(script.find('\n'), std::string::npos);
  EXPECT_EQ(script.find("\u2028"), std::string::npos);
  EXPECT_EQ(script.find("</script>"), std::string::npos);
  EXPECT_NE(script.find(R"(\u2028)"), std::string::npos);
  // The invalid byte has to come out as the replacement-character escape.
  EXPECT_NE(script.find(R"(\ufffd)"), std::string::npos);
}

struct PathCase {
  const char* path;
  const char* file;  // nullptr: refused
};

class ClientFileTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ClientFileTest, Resolves) {
  auto got = ClientFileForPath(GetParam().path);
  if (!GetParam().file) {
    EXPECT_FALSE(got) << GetParam().path;
  } else {
    ASSERT_TRUE(got) << GetParam().path;
    EXPECT_EQ(*got, GetParam().file);
  }
}

// Leading slashes are stripped and an empty path gives index.html. Any "." or ".." segment is
// refused, even where it would stay inside the tree, while "..a" is an ordinary name.
INSTANTIATE_TEST_SUITE_P(
    Paths, ClientFileTest,
    ::testing::Values(PathCase{"/", "index.html"}, PathCase{"", "index.html"},
                      PathCase{"/index.html", "index.html"},
                      PathCase{"/app_assets/js/app.bundle.js", "app_assets/js/app.bundle.js"},
                      PathCase{"/../data/config.json", nullptr},
                      PathCase{"/app_assets/../../x", nullptr}, PathCase{"/./index.html", nullptr},
                      PathCase{"/a/..", nullptr}, PathCase{"/..a/b", "..a/b"}));

TEST(PageSchemeTest, ContentTypes) {
  EXPECT_EQ(ContentTypeForPath("index.html"), "text/html");
  EXPECT_EQ(ContentTypeForPath("app_assets/js/app.bundle.js"), "text/javascript");
  EXPECT_EQ(ContentTypeForPath("app_assets/css/app.css"), "text/css");
  // The extension is matched without regard to case. In "a.dir/noext" the dot comes before the
  // last slash, so the file has no extension.
  EXPECT_EQ(ContentTypeForPath("app_assets/fonts/x.WOFF2"), "font/woff2");
  EXPECT_EQ(ContentTypeForPath("app_assets/images/logo.svg"), "image/svg+xml");
  EXPECT_EQ(ContentTypeForPath("a.dir/noext"), "application/octet-stream");
  EXPECT_EQ(ContentTypeForPath("x.bin"), "application/octet-stream");
}

}  // namespace
}  // namespace talu::shell::desktop
