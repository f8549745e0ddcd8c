/*
 * Checks that buildMenuFromFeData turns the page's JSON into the expected entries, that
 * SetSubmenuEntriesDisabled changes only submenu entries, and that MenuClickMessage gives the
 * exact text. Menus are compared as text through Describe, so a failure shows the whole menu at
 * once.
 */
#include "shell/desktop/menu_model.h"

#include <gtest/gtest.h>

namespace talu::shell::desktop {
namespace {

// A compact text of a menu: one line per entry, submenu entries indented, separators as "-",
// disabled entries marked, click ids in brackets.
std::string Describe(const Menu& menu) {
  std::string out;
  auto line = [&](const MenuEntry& e, int depth) {
    out.append(static_cast<size_t>(depth) * 2, ' ');
    // A separator prints as "-" whatever its label holds, so this checks the entry's kind and not
    // its caption.
    out += e.Kind == MenuEntryKind::kSeparator ? "-" : e.Label;
    // Only clickable entries carry an id, so a title such as File prints bare while Open with id
    // 11 prints as "  Open[11]".
    if (e.ClickId) out += "[" + std::to_string(*e.ClickId) + "]";
    if (e.Disabled) out += " (disabled)";
    out += "\n";
  };
  for (const auto& top : menu.Entries) {
    line(top, 0);
    // Only one level is printed because the builder never fills anything below a child.
    if (top.Submenu)
      for (const auto& e : *top.Submenu) line(e, 1);
  }
  return out;
}

// The name becomes the test's suffix, items is the raw JSON handed to the builder, and expected is
// the Describe text.
struct BuildCase {
  const char* name;
  const char* items;
  const char* expected;
};

class BuildMenuTest : public ::testing::TestWithParam<BuildCase> {};

TEST_P(BuildMenuTest, Builds) {
  EXPECT_EQ(Describe(buildMenuFromFeData(GetParam().items)), GetParam().expected);
}

// Only a child captioned exactly "-" becomes a separator: "--" and " - " stay entries, and the
// latter keeps its spaces. A top-level "-" stays a title. Wrong types, as in id "x" and caption 3,
// leave the title's caption empty, which gives the "\n" line, yet the child still builds. Broken,
// non-array or empty input gives an empty menu.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildMenuTest,
    ::testing::Values(
        BuildCase{"SeparatorAndEntries",
                  R"([{"id":1,"caption":"File","children":[{"id":11,"caption":"Open"},
                      {"id":0,"caption":"-"},{"id":12,"caption":"Quit","hotkey":"Ctrl+Q"}]}])",
                  "File\n  Open[11]\n  -\n  Quit[12]\n"},
        BuildCase{"DoubleDashIsAnEntry", R"([{"id":1,"caption":"Edit","children":[
                      {"id":5,"caption":"--"},{"id":6,"caption":" - "}]}])",
                  "Edit\n  --[5]\n   - [6]\n"},
        BuildCase{"GrandchildrenIgnored",
                  R"([{"id":1,"caption":"View","children":[{"id":7,"caption":"Panels",
                      "children":[{"id":8,"caption":"Left"},{"id":9,"caption":"-"}]}]}])",
                  "View\n  Panels[7]\n"},
        BuildCase{"TopLevelWithoutChildren", R"([{"id":1,"caption":"Help"},{"caption":"Go",
                      "children":[]}])",
                  "Help\nGo\n"},
        BuildCase{"TopLevelSeparatorCaptionStaysATitle", R"([{"id":1,"caption":"-"}])", "-\n"},
        BuildCase{"AcceptedUnusedKeys",
                  R"([{"id":1,"caption":"A","default":true,"enabled":false,"checked":true,
                      "colors":false,"children":[{"id":2,"caption":"B","enabled":false}]}])",
                  "A\n  B[2]\n"},
        BuildCase{"WrongTypesLeaveFieldsEmpty",
                  R"([{"id":"x","caption":3,"children":[{"id":4,"caption":"C"}]}])", "\n  C[4]\n"},
        BuildCase{"NotJson", "[{", ""}, BuildCase{"NotAnArray", R"({"id":1})", ""},
        BuildCase{"Empty", "", ""}, BuildCase{"EmptyArray", "[]", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MenuModelTest, DisableChangesSubmenuEntriesOnly) {
  // The "-" child has no id and still becomes a separator, so it prints with no brackets.
  Menu menu = buildMenuFromFeData(
      R"([{"id":1,"caption":"File","children":[{"id":2,"caption":"Open"},{"caption":"-"}]}])");
  SetSubmenuEntriesDisabled(menu, true);
  // Separators are flagged too, while the title File stays enabled.
  EXPECT_EQ(Describe(menu), "File\n  Open[2] (disabled)\n  - (disabled)\n");
  SetSubmenuEntriesDisabled(menu, false);
  EXPECT_EQ(Describe(menu), "File\n  Open[2]\n  -\n");
}

// Compared byte for byte, including the space after the comma; negative and zero ids print as
// plain integers.
TEST(MenuModelTest, ClickMessageIsExact) {
  EXPECT_EQ(MenuClickMessage(11),
            R"({"messageType":"desktop:menuItem", "data":{"menuItemId":11}})");
  EXPECT_EQ(MenuClickMessage(-3),
            R"({"messageType":"desktop:menuItem", "data":{"menuItemId":-3}})");
  EXPECT_EQ(MenuClickMessage(0), R"({"messageType":"desktop:menuItem", "data":{"menuItemId":0}})");
}

}  // namespace
}  // namespace talu::shell::desktop
