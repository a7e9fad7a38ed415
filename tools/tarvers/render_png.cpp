#include "render_png.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace tarvers::host {

namespace {

struct Unref {
    void operator()(RsvgHandle* h) const { g_object_unref(h); }
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
    void operator()(cairo_t* c) const { cairo_destroy(c); }
    void operator()(GError* e) const { g_error_free(e); }
};

[[noreturn]] void Fail(const char* what, GError* error) {
    const std::unique_ptr<GError, Unref> owned(error);
    throw std::runtime_error(std::string("the picture could not be drawn: ") + what +
                             (error != nullptr ? std::string(": ") + error->message : std::string()));
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string PngOfSvg(const std::string& svg) {
    GError* error = nullptr;
    const std::unique_ptr<RsvgHandle, Unref> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) Fail("the SVG document is not one librsvg reads", error);
    double width = 0, height = 0;
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &width, &height))
        Fail("the SVG document gives no size in pixels", nullptr);
    const std::unique_ptr<cairo_surface_t, Unref> surface(cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        Fail(cairo_status_to_string(cairo_surface_status(surface.get())), nullptr);
    const std::unique_ptr<cairo_t, Unref> cairo(cairo_create(surface.get()));
    const RsvgRectangle viewport{0, 0, width, height};
    if (!rsvg_handle_render_document(handle.get(), cairo.get(), &viewport, &error)) Fail("librsvg failed", error);
    std::string png;
    const cairo_status_t written = cairo_surface_write_to_png_stream(surface.get(), Append, &png);
    if (written != CAIRO_STATUS_SUCCESS) Fail(cairo_status_to_string(written), nullptr);
    return png;
}

}  // namespace tarvers::host
