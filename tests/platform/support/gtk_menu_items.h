// The GtkMenuItem the window binding made for a command id, for tests that read menus back
// from GTK.
#pragma once
#include <gtk/gtk.h>

#include "engine/platform/wintypes.h"

// Finds the item of command `id` under a menu shell and its submenus; null when there is none.
inline GtkWidget* FindItem(GtkWidget* shell, UINT id) {
  GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
  GtkWidget* found = nullptr;
  for (GList* l = children; l && !found; l = l->next) {
    GtkWidget* item = GTK_WIDGET(l->data);
    if (GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "orvion-id")) == id) found = item;
    GtkWidget* sub = GTK_IS_MENU_ITEM(item) ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(item)) : nullptr;
    if (!found && sub) found = FindItem(sub, id);
  }
  g_list_free(children);
  return found;
}
