// The one instance of the city list's build (see the declaration in
// city_list.cpp).

#include <cstdint>

#include "vesk/pieces/structure/list.h"

template vesk_core::NodeId vesk_pieces::List<std::uint32_t, std::uint32_t>::build(vesk_core::NodeId) &&;
