/*
 * Walks a widget tree depth first, each parent before its children, and collects the words on show
 * into two JSON arrays.
 */
#include "shell/widget_texts.hpp"

#include <algorithm>
#include <string>

namespace tovalin::shell {

namespace {

struct Texts {
    json::Value labels = json::Value::array();
    json::Value entries = json::Value::array();
};

void gather(GtkWidget* widget, gpointer data) {
    // A hidden widget, or one under a hidden parent, ends the walk for its whole subtree.
    if (!gtk_widget_is_visible(widget)) return;
    auto& texts = *static_cast<Texts*>(data);
    if (GTK_IS_LABEL(widget)) {
        const std::string text = gtk_label_get_text(GTK_LABEL(widget));
        if (!text.empty() && std::ranges::find(texts.labels, json::Value(text)) == texts.labels.end())
            texts.labels.push_back(text);
    } else if (GTK_IS_ENTRY(widget)) {
        // Entries are kept even when empty or repeated: two blank ones give two empty strings.
        texts.entries.push_back(gtk_entry_get_text(GTK_ENTRY(widget)));
    }
    // Internal children too: a dialog's buttons, a list's column headers, a sidebar's rows.
    if (GTK_IS_CONTAINER(widget)) gtk_container_forall(GTK_CONTAINER(widget), gather, data);
}

}  // namespace

json::Value visible_texts(GtkWidget* root) {
    Texts texts;
    gather(root, &texts);
    return {{"labels", std::move(texts.labels)}, {"entries", std::move(texts.entries)}};
}

}  // namespace tovalin::shell
