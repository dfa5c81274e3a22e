/*
 * Reports whether the X server can back the overlay: first the SHAPE extension, then an owner of
 * the compositing-manager selection for screen 0. The first check that fails returns a user-facing
 * warning, and nullopt means both passed.
 */
#include "X11OverlayPermissions.h"

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>

namespace kaleidra {

std::optional<std::string> X11OverlayPermissions::checkSupport() {
    const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
    if (!shape || !shape->present) {
        return std::string("El servidor X no ofrece la extensión SHAPE: los clics no atravesarán el overlay.");
    }
    // The compositing manager owns the selection _NET_WM_CM_S<screen>.
    const char name[] = "_NET_WM_CM_S0";
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, sizeof(name) - 1, name), nullptr);
    // If the atom cannot be interned, no warning is given at all.
    if (!atom) return std::nullopt;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr);
    // A failed owner request counts the same as no owner.
    const bool composited = owner && owner->owner != XCB_NONE;
    // xcb replies are malloc'd by the library, so both are released with free before either
    // return.
    std::free(owner);
    std::free(atom);
    if (!composited) {
        return std::string("No hay un compositor activo: la transparencia del panel podría verse opaca.");
    }
    return std::nullopt;
}

}  // namespace kaleidra
