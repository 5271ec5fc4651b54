// The one instance of the navigation's boxing for the application's routes
// (see the declaration at the end of root_view.h).

#include "vesk/app/root_view.h"

template vesk_pieces::NavBuilt<vesk_app::Route> vesk_pieces::Nav<vesk_app::Route>::build_view(vesk_core::NodeId) &&;
