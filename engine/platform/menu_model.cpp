/*
 * Keeps a menu as one flat list in menu order, where nesting exists only as each item's index of
 * its parent popup. Building flattens the resource table; the later operations find a command by
 * id with a linear search and work on the index found. Because parents are positions, inserting
 * and removing must renumber them, and an index kept from before such a call may name another
 * item.
 */
#include "engine/platform/menu_model.h"

#include <cstring>

#include "engine/platform/locale.h"

void MenuModelBuild(MenuModel* model, const MenuItemDesc* items, int count) {
  model->items.clear();
  // Indexes are held, not pointers, because the list may move in memory as it grows.
  std::vector<int> popups;  // open popups, innermost last
  for (int i = 0; i < count; i++) {
    const MenuItemDesc& d = items[i];
    if (d.kind == MENU_END) {
      if (!popups.empty()) popups.pop_back();
      continue;
    }
    MenuModelItem it{};
    it.kind = d.kind;
    it.id = d.id;
    // Every menu text of a resource is the system's own, shown in the user's language.
    it.text = d.text ? PlatTranslate(d.text) : "";
    it.parent = popups.empty() ? -1 : popups.back();
    it.enabled = true;
    model->items.push_back(it);
    // Pushed only after its own parent was set, so a popup belongs to the one around it. With a
    // popup at index 0, the entries up to its MENU_END get parent 0 and the next one gets -1.
    if (d.kind == MENU_POPUP) popups.push_back((int)model->items.size() - 1);
  }
}

// With duplicate ids the first in menu order wins.
int MenuModelFind(const MenuModel* model, UINT id) {
  for (size_t i = 0; i < model->items.size(); i++)
    if (model->items[i].kind == MENU_ITEM && model->items[i].id == id) return (int)i;
  return -1;
}

int MenuModelCheck(MenuModel* model, UINT id, bool checked, std::vector<int>* changed) {
  int i = MenuModelFind(model, id);
  if (i < 0) return -1;
  MenuModelItem& it = model->items[i];
  int old = it.checked ? MF_CHECKED : MF_UNCHECKED;
  if (it.checked != checked) {
    it.checked = checked;
    if (changed) changed->push_back(i);
  }
  return old;
}

// The item to check is looked up first, so an absent id returns 0 with no mark touched. It is
// searched in the whole menu, but only ids within first..last are changed.
int MenuModelRadio(MenuModel* model, UINT first, UINT last, UINT check, std::vector<int>* changed) {
  if (MenuModelFind(model, check) < 0) return 0;
  for (size_t i = 0; i < model->items.size(); i++) {
    MenuModelItem& it = model->items[i];
    if (it.kind != MENU_ITEM || it.id < first || it.id > last) continue;
    bool on = it.id == check;
    it.radio = true;
    if (it.checked != on) {
      it.checked = on;
      if (changed) changed->push_back((int)i);
    }
  }
  return 1;
}

int MenuModelEnable(MenuModel* model, UINT id, bool enabled) {
  int i = MenuModelFind(model, id);
  if (i < 0) return -1;
  int old = model->items[i].enabled ? MF_ENABLED : MF_GRAYED;
  model->items[i].enabled = enabled;
  return old;
}

int MenuModelState(const MenuModel* model, UINT id) {
  int i = MenuModelFind(model, id);
  if (i < 0) return -1;
  const MenuModelItem& it = model->items[i];
  return (int)((it.checked ? (UINT)MF_CHECKED : 0u) | (it.enabled ? 0u : (UINT)MF_GRAYED));
}

int MenuModelInsert(MenuModel* model, UINT before_id, UINT new_id, const std::string& text) {
  int b = MenuModelFind(model, before_id);
  if (b < 0) return -1;
  MenuModelItem it{};
  it.kind = MENU_ITEM;
  it.id = new_id;
  it.text = text;
  // A parent popup stands before its items, so this index is below b and stays right after the
  // insertion.
  it.parent = model->items[b].parent;
  it.enabled = true;
  model->items.insert(model->items.begin() + b, it);
  // Parents after the insertion point moved by one.
  for (auto& x : model->items)
    if (x.parent >= b) x.parent++;
  return b;
}


int MenuModelRemove(MenuModel* model, UINT id) {
  int r = MenuModelFind(model, id);
  if (r < 0) return -1;
  // With the item at 3 removed, a popup at 5 moves to 4, and its items' parent must follow from 5
  // to 4.
  model->items.erase(model->items.begin() + r);
  // A command item holds no items; the popups after it moved back by one.
  for (auto& x : model->items)
    if (x.parent > r) x.parent--;
  return r;
}
