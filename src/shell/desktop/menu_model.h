// The application menu of the desktop window as plain data: the page describes its menu as a
// JSON list of MenuItemContent records ("setupMenu"), buildMenuFromFeData turns that into a
// Menu of native entries, and the window renders whichever Menu is current. Keeping the model
// apart from the toolkit lets the rules be checked without a display.
//
// Plain values; not shared between threads (the window uses them on its main thread only).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_codec.h"

namespace talu::shell::desktop {

// One entry as the page describes it. Only `id`, `caption` and `children` are used; the other
// keys are accepted so that a description carrying them reads the same.
struct MenuItemContent {
  int64_t Id = 0;
  std::string Caption;
  std::optional<bool> Default;
  std::string Hotkey;
  std::optional<bool> Enabled;
  std::optional<bool> Checked;
  std::optional<bool> Colors;
  json::List<MenuItemContent> Children;
};

enum class MenuEntryKind { kText, kSeparator };

// One native entry: a label, a kind, a disabled flag, an optional submenu and, for a clickable
// entry, the page's id to report when it is clicked.
struct MenuEntry {
  std::string Label;
  MenuEntryKind Kind = MenuEntryKind::kText;
  bool Disabled = false;
  std::optional<std::vector<MenuEntry>> Submenu;
  std::optional<int64_t> ClickId;
};

struct Menu {
  std::vector<MenuEntry> Entries;
};

// The caption that makes a separator, exactly.
inline constexpr std::string_view kSeparatorCaption = "-";

// Builds the menu from the page's description, a JSON array of MenuItemContent. Text that is
// not such an array gives an empty menu. Top-level records become submenu titles, their
// children the entries; anything below the children is ignored.
Menu buildMenuFromFeData(std::string_view items);

// Flags every entry of every submenu disabled (or enabled); top-level entries keep theirs.
void SetSubmenuEntriesDisabled(Menu& menu, bool disabled);

// The "msg" event text that reports a click on the entry with `id`, byte for byte as the client
// expects it.
std::string MenuClickMessage(int64_t id);

}  // namespace talu::shell::desktop
