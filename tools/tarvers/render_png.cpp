/*
 * Turns an SVG document held in memory into the bytes of a PNG at the document's own pixel size.
 * PngOfSvg drives the whole path: librsvg parses the text, cairo supplies an image surface,
 * librsvg draws onto it, and cairo encodes the result into a string. Each library call goes
 * through one shared table of function pointers, filled by name at run time, and the deleters use
 * that table too. A failed step ends in a std::runtime_error, with whatever was acquired so far
 * released on the way out.
 */
#include "render_png.h"

#include <cairo.h>
#include <dlfcn.h>
#include <librsvg/rsvg.h>

#include <cmath>
#include <memory>
#include <stdexcept>

namespace tarvers::host {

namespace {

// librsvg, and cairo and GLib through it, are loaded when the first picture is
// drawn: they bring some forty libraries, which every start of the tool (and of
// each worker of upgrade) would otherwise map and relocate for nothing.
struct Rsvg {
    // The types come from the headers through decltype, which is unevaluated, so no link-time
    // reference to the libraries arises.
    decltype(&rsvg_handle_new_from_data) newFromData;
    decltype(&rsvg_handle_get_intrinsic_size_in_pixels) intrinsicSize;
    decltype(&rsvg_handle_render_document) renderDocument;
    decltype(&g_object_unref) objectUnref;
    decltype(&g_error_free) errorFree;
    decltype(&cairo_image_surface_create) imageSurfaceCreate;
    decltype(&cairo_surface_status) surfaceStatus;
    decltype(&cairo_surface_destroy) surfaceDestroy;
    decltype(&cairo_surface_write_to_png_stream) writeToPngStream;
    decltype(&cairo_create) create;
    decltype(&cairo_destroy) destroy;
    decltype(&cairo_status_to_string) statusToString;
};

constexpr const char* kRsvgLibrary = "librsvg-2.so.2";

template <typename Fn>
void Find(void* library, const char* name, Fn& fn) {
    // dlsym on this handle also searches the libraries librsvg depends on, which is how the cairo
    // and GLib names are found without handles of their own.
    fn = reinterpret_cast<Fn>(::dlsym(library, name));
    if (fn == nullptr)
        throw std::runtime_error(std::string("the picture could not be drawn: ") + kRsvgLibrary + " has no " + name);
}

Rsvg LoadRsvg() {
    void* library = ::dlopen(kRsvgLibrary, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // dlerror clears the message it returns, so it is read once and kept.
        const char* why = ::dlerror();
        throw std::runtime_error(std::string("the picture could not be drawn: ") + kRsvgLibrary +
                                 " cannot be loaded: " + (why != nullptr ? why : "no reason given"));
    }
    // Kept loaded for the process: GLib's types live as long as it does.
    Rsvg r{};
    Find(library, "rsvg_handle_new_from_data", r.newFromData);
    Find(library, "rsvg_handle_get_intrinsic_size_in_pixels", r.intrinsicSize);
    Find(library, "rsvg_handle_render_document", r.renderDocument);
    Find(library, "g_object_unref", r.objectUnref);
    Find(library, "g_error_free", r.errorFree);
    Find(library, "cairo_image_surface_create", r.imageSurfaceCreate);
    Find(library, "cairo_surface_status", r.surfaceStatus);
    Find(library, "cairo_surface_destroy", r.surfaceDestroy);
    Find(library, "cairo_surface_write_to_png_stream", r.writeToPngStream);
    Find(library, "cairo_create", r.create);
    Find(library, "cairo_destroy", r.destroy);
    Find(library, "cairo_status_to_string", r.statusToString);
    return r;
}

const Rsvg& Library() {
    // Initialised once, even with several threads calling. If loading throws, the table stays
    // unset and the next call tries again.
    static const Rsvg library = LoadRsvg();
    return library;
}

struct Unref {
    void operator()(RsvgHandle* h) const { Library().objectUnref(h); }
    void operator()(cairo_surface_t* s) const { Library().surfaceDestroy(s); }
    void operator()(cairo_t* c) const { Library().destroy(c); }
    void operator()(GError* e) const { Library().errorFree(e); }
};

[[noreturn]] void Fail(const char* what, GError* error) {
    // Takes ownership of error, which may be null. Its message is copied into the exception before
    // unwinding frees it.
    const std::unique_ptr<GError, Unref> owned(error);
    throw std::runtime_error(std::string("the picture could not be drawn: ") + what +
                             (error != nullptr ? std::string(": ") + error->message : std::string()));
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
    // cairo hands over the PNG in pieces, so each is appended; the explicit length matters because
    // the data contains zero bytes.
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string PngOfSvg(const std::string& svg) {
    const Rsvg& r = Library();
    GError* error = nullptr;
    const std::unique_ptr<RsvgHandle, Unref> handle(
        r.newFromData(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) Fail("the SVG document is not one librsvg reads", error);
    double width = 0, height = 0;
    if (!r.intrinsicSize(handle.get(), &width, &height)) Fail("the SVG document gives no size in pixels", nullptr);
    // Rounded up so that a fractional size loses no edge: a width of 100.2 gives 101 pixels. The
    // viewport below keeps 100.2, so the drawing is not stretched to fill them.
    const std::unique_ptr<cairo_surface_t, Unref> surface(r.imageSurfaceCreate(
        CAIRO_FORMAT_ARGB32, static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))));
    // cairo reports a failed creation through the surface's status, not a null pointer.
    if (r.surfaceStatus(surface.get()) != CAIRO_STATUS_SUCCESS)
        Fail(r.statusToString(r.surfaceStatus(surface.get())), nullptr);
    const std::unique_ptr<cairo_t, Unref> cairo(r.create(surface.get()));
    const RsvgRectangle viewport{0, 0, width, height};
    if (!r.renderDocument(handle.get(), cairo.get(), &viewport, &error)) Fail("librsvg failed", error);
    std::string png;
    const cairo_status_t written = r.writeToPngStream(surface.get(), Append, &png);
    if (written != CAIRO_STATUS_SUCCESS) Fail(r.statusToString(written), nullptr);
    return png;
}

}  // namespace tarvers::host
