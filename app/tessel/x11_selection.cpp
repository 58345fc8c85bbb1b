#include "tessel/x11_selection.h"

#include <openssl/crypto.h>
#include <poll.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Waits for the owner's answer to our request: whether it put the text in our window's property.
bool answered(xcb_connection_t* connection, Clock::time_point deadline)
{
    pollfd socket{xcb_get_file_descriptor(connection), POLLIN, 0};
    while (!xcb_connection_has_error(connection)) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
            const bool notify = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
            const bool given =
                notify && reinterpret_cast<xcb_selection_notify_event_t*>(event)->property != XCB_NONE;
            std::free(event);
            if (notify) {
                return given;
            }
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || poll(&socket, 1, static_cast<int>(left)) <= 0) {
            return false;
        }
    }
    return false;
}

} // namespace

std::optional<QByteArray> x11SelectionText(const char* selection, std::chrono::milliseconds patience)
{
    const auto deadline = Clock::now() + patience;
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> owned(xcb_connect(nullptr, nullptr),
                                                                             &xcb_disconnect);
    xcb_connection_t* const connection = owned.get();
    if (xcb_connection_has_error(connection)) {
        return std::nullopt;
    }
    const xcb_screen_t* const screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t selectionAtom = atom(connection, selection);
    const xcb_atom_t utf8 = atom(connection, "UTF8_STRING");
    const xcb_atom_t property = atom(connection, "TARNWELL_SELECTION");
    const xcb_atom_t incremental = atom(connection, "INCR");
    if (screen == nullptr || selectionAtom == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE ||
        property == XCB_ATOM_NONE) {
        return std::nullopt;
    }
    const xcb_window_t window = xcb_generate_id(connection);
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screen->root_visual, 0, nullptr);
    xcb_convert_selection(connection, window, selectionAtom, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(connection);
    if (!answered(connection, deadline)) {
        return std::nullopt;
    }
    // A megabyte at most: more is no key, and a text sent in increments (INCR) is not read.
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 18),
            nullptr),
        &std::free);
    if (!reply) {
        return std::nullopt;
    }
    const int length = xcb_get_property_value_length(reply.get());
    std::optional<QByteArray> text;
    if (reply->type != incremental && reply->format == 8 && reply->bytes_after == 0) {
        text = QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
    }
    OPENSSL_cleanse(xcb_get_property_value(reply.get()), static_cast<std::size_t>(length));
    return text;
}
