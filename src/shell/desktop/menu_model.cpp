#include "shell/desktop/menu_model.h"

#include <fmt/format.h>

namespace talu::json {
template <>
struct JsonFields<shell::desktop::MenuItemContent> {
  using T = shell::desktop::MenuItemContent;
  static constexpr auto kFields = std::make_tuple(
      Field("id", &T::Id), Field("caption", &T::Caption), Field("default", &T::Default),
      Field("hotkey", &T::Hotkey), Field("enabled", &T::Enabled), Field("checked", &T::Checked),
      Field("colors", &T::Colors), Field("children", &T::Children));
};
}  // namespace talu::json

namespace talu::shell::desktop {
namespace {

MenuEntry SubmenuEntry(const MenuItemContent& child) {
  MenuEntry e;
  if (child.Caption == kSeparatorCaption) {
    e.Kind = MenuEntryKind::kSeparator;
    return e;
  }
  // A child's own children are not shown: it stays a plain clickable entry.
  e.Label = child.Caption;
  e.ClickId = child.Id;
  return e;
}

}  // namespace

Menu buildMenuFromFeData(std::string_view items) {
  Menu menu;
  auto decoded = json::Decode<std::vector<MenuItemContent>>(items);
  if (!decoded) return menu;
  for (const auto& top : *decoded) {
    // A top-level entry only opens its submenu. It stays sensitive: a disabled title could
    // never be opened, which would make the whole menu unusable.
    MenuEntry title;
    title.Label = top.Caption;
    title.Submenu.emplace();
    if (top.Children) {
      for (const auto& child : *top.Children) title.Submenu->push_back(SubmenuEntry(child));
    }
    menu.Entries.push_back(std::move(title));
  }
  return menu;
}

void SetSubmenuEntriesDisabled(Menu& menu, bool disabled) {
  for (auto& top : menu.Entries) {
    if (!top.Submenu) continue;
    for (auto& entry : *top.Submenu) entry.Disabled = disabled;
  }
}

std::string MenuClickMessage(int64_t id) {
  return fmt::format(R"({{"messageType":"desktop:menuItem", "data":{{"menuItemId":{}}}}})", id);
}

}  // namespace talu::shell::desktop
