// Gives every RandR output of the test session's X server a monitor's EDID, as a real
// monitor's cable does: the make "DEL", the product name and a serial per output, so
// tests see displays that name themselves. Xvfb's outputs have none of their own.
//
//   kyrozand_edid_helper "PRODUCT NAME" SERIAL [SERIAL...]   (one serial per output, in order)

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

template <typename T> using Reply = std::unique_ptr<T, decltype(&std::free)>;

void putText(std::vector<unsigned char>& edid, int offset, unsigned char tag, const char* text) {
    edid[offset + 3] = tag;
    int i = 0;
    for (; text[i] != '\0' && i < 13; ++i)
        edid[offset + 5 + i] = static_cast<unsigned char>(text[i]);
    if (i < 13)
        edid[offset + 5 + i++] = '\n';
    for (; i < 13; ++i)
        edid[offset + 5 + i] = ' ';
}

std::vector<unsigned char> makeEdid(const char* product, const char* serial) {
    std::vector<unsigned char> edid(128, 0);
    const unsigned char header[] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    std::memcpy(edid.data(), header, sizeof header);
    edid[8] = 0x10; // "DEL"
    edid[9] = 0xAC;
    edid[10] = 0xB1;
    edid[11] = 0xA0;
    edid[18] = 1; // EDID 1.4
    edid[19] = 4;
    edid[23] = 0x78; // gamma 2.2
    // sRGB primaries and white point, as most monitors report them.
    const unsigned char chromaticity[] = {0xEE, 0x91, 0xA3, 0x54, 0x4C, 0x99, 0x26, 0x0F, 0x50, 0x54};
    std::memcpy(edid.data() + 25, chromaticity, sizeof chromaticity);
    putText(edid, 54, 0xFC, product);
    putText(edid, 72, 0xFF, serial);
    unsigned sum = 0;
    for (int i = 0; i < 127; ++i)
        sum += edid[i];
    edid[127] = static_cast<unsigned char>((256 - sum % 256) % 256);
    return edid;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: kyrozand_edid_helper PRODUCT SERIAL [SERIAL...]\n");
        return 2;
    }
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "kyrozand_edid_helper: no X server\n");
        return 1;
    }
    Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 4, "EDID"), nullptr),
                                        &std::free);
    if (!atom)
        return 1;
    int next = 2;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem > 0; xcb_screen_next(&it)) {
        Reply<xcb_randr_get_screen_resources_current_reply_t> resources(
            xcb_randr_get_screen_resources_current_reply(c, xcb_randr_get_screen_resources_current(c, it.data->root),
                                                         nullptr),
            &std::free);
        if (!resources)
            continue;
        const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
        const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
        for (int i = 0; i < count && next < argc; ++i, ++next) {
            const std::vector<unsigned char> edid = makeEdid(argv[1], argv[next]);
            xcb_void_cookie_t cookie = xcb_randr_change_output_property_checked(
                c, outputs[i], atom->atom, XCB_ATOM_INTEGER, 8, XCB_PROP_MODE_REPLACE,
                static_cast<uint32_t>(edid.size()), edid.data());
            if (xcb_generic_error_t* error = xcb_request_check(c, cookie)) {
                std::fprintf(stderr, "kyrozand_edid_helper: the server refused the EDID (error %d)\n",
                             error->error_code);
                std::free(error);
                return 1;
            }
        }
    }
    xcb_disconnect(c);
    return next == argc ? 0 : 1;
}
