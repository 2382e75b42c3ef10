// The state of a window's menu, kept the same way by both window bindings: items in menu order
// with their ids, texts, check and enable marks, and the popup each belongs to. The gtk binding
// mirrors it into GTK widgets; the headless binding is just this model. The window routines on
// HMENU (engine/platform/window_common.h) change it and tell the binding which items to show.
#pragma once
#include <string>
#include <vector>

#include "engine/platform/text_codec.h"
#include "engine/platform/window.h"

struct MenuModelItem {
  int kind;          // MENU_ITEM, MENU_SEPARATOR, MENU_POPUP
  UINT id;
  std::string text;  // UTF-8, '&' mnemonics and '\t' accelerator text as given
  int parent;        // index of the popup item holding this one, -1 for the menu bar
  bool checked;
  bool enabled;
  bool radio;        // set once CheckMenuRadioItem has marked the item's group
  void* widget;      // the binding's widget for the item
};

struct MenuModel {
  std::vector<MenuModelItem> items;
};

// Builds the model from a resource table, its texts in the user's language (PlatTranslate).
// Unbalanced END entries are ignored.
void MenuModelBuild(MenuModel* model, const MenuItemDesc* items, int count);
// Index of the command item with this id (not popups or separators), -1 when absent.
int MenuModelFind(const MenuModel* model, UINT id);
// Returns the old state (MF_CHECKED or 0), or -1 when absent. Changed items are appended to
// `changed` when given.
int MenuModelCheck(MenuModel* model, UINT id, bool checked, std::vector<int>* changed);
// Checks `check` and clears every other item whose id lies in first..last (CheckMenuRadioItem).
int MenuModelRadio(MenuModel* model, UINT first, UINT last, UINT check, std::vector<int>* changed);
int MenuModelEnable(MenuModel* model, UINT id, bool enabled);  // old MF_ state or -1
// GetMenuState of a command item: MF_CHECKED and MF_GRAYED bits, -1 when absent.
int MenuModelState(const MenuModel* model, UINT id);
// Inserts a command item before the item `before_id` in the same popup; index of the new item,
// or -1 when before_id is absent.
int MenuModelInsert(MenuModel* model, UINT before_id, UINT new_id, const std::string& text);
// Removes the command item with this id; the index it had, or -1 when absent.
int MenuModelRemove(MenuModel* model, UINT id);

