/*
 * Defines NodeEvent's copy, move and destruction out of line with the default behaviour; clone()
 * is a plain copy through the copy constructor.
 */
#include "vesk/core/tree/node_event.h"

namespace vesk_core {

NodeEvent::NodeEvent(const NodeEvent& other) = default;
NodeEvent::NodeEvent(NodeEvent&& other) noexcept = default;
NodeEvent& NodeEvent::operator=(const NodeEvent& other) = default;
NodeEvent& NodeEvent::operator=(NodeEvent&& other) noexcept = default;
NodeEvent::~NodeEvent() = default;

NodeEvent NodeEvent::clone() const { return *this; }

}  // namespace vesk_core
