#pragma once
// What a window shows in words, for the real-window tests to read: its visible labels (buttons'
// and columns' included) and the text of its entries, in the order of the widget tree.

#include <gtk/gtk.h>

#include "support/json_args.hpp"

namespace tovalin::shell {

// {"labels": [...], "entries": [...]}; a label shown twice is listed once.
json::Value visible_texts(GtkWidget* root);

}  // namespace tovalin::shell
