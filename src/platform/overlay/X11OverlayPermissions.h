#pragma once

#include "platform/overlay/OverlayWindow.h"

typedef struct xcb_connection_t xcb_connection_t;

namespace kaleidra {

// The X server must offer the SHAPE extension (input shapes) for clicks to pass
// through; without a compositing manager the panel's translucency shows opaque.
class X11OverlayPermissions final : public OverlayPermissions {
public:
    explicit X11OverlayPermissions(xcb_connection_t* connection) : connection_(connection) {}
    std::optional<std::string> checkSupport() override;

private:
    xcb_connection_t* connection_;
};

}  // namespace kaleidra
