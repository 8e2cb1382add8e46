#include "shell/context_menu.hpp"

#include <cstdlib>
#include <fstream>
#include <vector>

#include "support/json_args.hpp"

namespace tovalin::shell {

namespace {

struct EditAction {
    WebKitContextMenuAction action;
    const char* label;
};

constexpr EditAction kEditActions[] = {
    {WEBKIT_CONTEXT_MENU_ACTION_CUT, "Couper"},
    {WEBKIT_CONTEXT_MENU_ACTION_COPY, "Copier"},
    {WEBKIT_CONTEXT_MENU_ACTION_PASTE, "Coller"},
    {WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL, "Tout sélectionner"},
};

const EditAction* edit_action(WebKitContextMenuAction action) {
    for (const auto& edit : kEditActions)
        if (edit.action == action) return &edit;
    return nullptr;
}

#ifdef TOVALIN_AUTOMATION
// Tests read the menu from a file that they name: one JSON line per right click, the items shown
// (none when no menu shows) with their state.
void record_menu(WebKitContextMenu* menu) {
    const char* log = std::getenv("TOVALIN_TEST_CONTEXT_MENU_LOG");
    if (!log) return;
    json::Value items = json::Value::array();
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        GAction* action = webkit_context_menu_item_get_gaction(WEBKIT_CONTEXT_MENU_ITEM(item->data));
        // The label is the item's own: read back from the table it was made from.
        const EditAction* edit = edit_action(webkit_context_menu_item_get_stock_action(WEBKIT_CONTEXT_MENU_ITEM(item->data)));
        items.push_back({{"label", edit ? edit->label : "?"},
                         {"enabled", action ? static_cast<bool>(g_action_get_enabled(action)) : true}});
    }
    std::ofstream(log, std::ios::app) << json::Value{{"items", items}}.dump() << '\n';
}
#endif

// A new item does not take the state of the one it replaces: Couper stays greyed without a selection.
WebKitContextMenuItem* french_item(const EditAction& edit, WebKitContextMenuItem* offered) {
    WebKitContextMenuItem* item = webkit_context_menu_item_new_from_stock_action_with_label(edit.action, edit.label);
    GAction* offered_action = webkit_context_menu_item_get_gaction(offered);
    GAction* action = webkit_context_menu_item_get_gaction(item);
    if (offered_action && action && G_IS_SIMPLE_ACTION(action))
        g_simple_action_set_enabled(G_SIMPLE_ACTION(action), g_action_get_enabled(offered_action));
    return item;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*, gpointer) {
    std::vector<WebKitContextMenuItem*> kept;
    for (GList* item = webkit_context_menu_get_items(menu); item; item = item->next) {
        auto* offered = WEBKIT_CONTEXT_MENU_ITEM(item->data);
        if (const EditAction* edit = edit_action(webkit_context_menu_item_get_stock_action(offered)))
            kept.push_back(french_item(*edit, offered));
    }
    webkit_context_menu_remove_all(menu);
    for (auto* item : kept) webkit_context_menu_append(menu, item);  // takes the floating reference
#ifdef TOVALIN_AUTOMATION
    record_menu(menu);
#endif
    // TRUE: handled, no menu at all.
    return kept.empty();
}

}  // namespace

void keep_french_edit_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

}  // namespace tovalin::shell
