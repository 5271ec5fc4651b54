#pragma once
// Pointer clicks on the links of a label follow the link whose characters
// lie under the pointer.
//
// GtkLabel finds the link under the pointer at the text position nearest
// to it, the one a click would put the cursor at: the right half of a
// character counts as the character after it. So the right half of the
// character before a link opened the link, the right half of a link's last
// character opened nothing, and where two links touch ("[1](#a)[2](#b)") it
// opened the next one. A press on a link, or where GTK would take it for
// one, is taken here from the label and decided by the character itself,
// and the pointer shows the hand over the same characters; Enter on a
// focused link stays GTK's.

#include <cstdint>

#include <gtk/gtk.h>

namespace vesk_toolkit_gtk::detail {

// Connects the click and pointer handling to a label once; it is active
// only while the label shows markup with links. Clicks are reported to
// `node` as activated links.
void follow_clicked_links_exactly(GtkWidget* label, std::uint64_t node);

}  // namespace vesk_toolkit_gtk::detail
