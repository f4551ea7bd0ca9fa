#include "radiconv/previewjpeg.h"

#include <QBuffer>
#include <QImage>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>

#include <jpeglib.h>

namespace {

// The quality Qt's writer uses when none is asked for.
constexpr int qtDefaultQuality = 75;

struct Destination {
    jpeg_destination_mgr manager;
    QByteArray *out;
};

void initDestination(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<Destination *>(cinfo->dest);
    if (d->out->size() < 64 * 1024)
        d->out->resize(qMax(d->out->capacity(), 64 * 1024));
    cinfo->dest->next_output_byte = reinterpret_cast<JOCTET *>(d->out->data());
    cinfo->dest->free_in_buffer = size_t(d->out->size());
}

boolean emptyOutputBuffer(j_compress_ptr cinfo)
{
    // Called when the whole buffer is full: double it and go on behind.
    auto *d = reinterpret_cast<Destination *>(cinfo->dest);
    const int used = d->out->size();
    d->out->resize(used * 2);
    cinfo->dest->next_output_byte = reinterpret_cast<JOCTET *>(d->out->data()) + used;
    cinfo->dest->free_in_buffer = size_t(d->out->size() - used);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo)
{
    auto *d = reinterpret_cast<Destination *>(cinfo->dest);
    d->out->resize(d->out->size() - int(cinfo->dest->free_in_buffer));
}

struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// The library's own handler would end the process.
[[noreturn]] void errorExit(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<ErrorManager *>(cinfo->err)->jump, 1);
}

void noMessage(j_common_ptr)
{
}

// One line of the luminance plane: a grey pixel's luminance is its grey
// level, looked up for every 16-bit value. Past the width the last pixel is
// repeated up to stride, as the library does with the lines it is given.
// Kept out of the function that calls setjmp, where the compiler keeps
// every local in memory.
Q_NEVER_INLINE void greyLine(const uint16_t *value, int width, const uchar *greyOf, int stride, uint8_t *line)
{
    for (int x = 0; x < width; ++x)
        line[x] = greyOf[value[x]];
    std::memset(line + width, line[width - 1], size_t(stride - width));
}

}  // namespace

bool PreviewJpeg::qtDensity(Density *density)
{
    QImage probe(8, 8, QImage::Format_RGB888);
    probe.fill(Qt::gray);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !probe.save(&buffer, "JPEG"))
        return false;
    // SOI, then the JFIF APP0: "JFIF\0", version, unit, X and Y density.
    const auto *d = reinterpret_cast<const uchar *>(bytes.constData());
    if (bytes.size() < 20 || d[2] != 0xFF || d[3] != 0xE0 || std::memcmp(d + 6, "JFIF\0", 5) != 0)
        return false;
    density->unit = d[13];
    density->x = (d[14] << 8) | d[15];
    density->y = (d[16] << 8) | d[17];
    return true;
}

bool PreviewJpeg::encode(const uint16_t *values, int width, int height, const uchar *grey, int lowest,
                         int highest, QByteArray &out)
{
    if (!m_haveDensity) {
        if (!qtDensity(&m_density))
            return false;
        m_haveDensity = true;
    }
    if (width <= 0 || height <= 0 || lowest > highest)
        return false;
    // The library would turn each grey RGB pixel into luminance = grey and
    // both chroma values = 128 exactly, then halve the chroma planes both
    // ways, which leaves them 128: the planes are handed over as that,
    // sixteen lines (one row of blocks) at a time, each line padded to
    // whole blocks.
    const int stride = (width + 15) / 16 * 16;
    const int chromaStride = stride / 2;
    m_rows.resize(stride * 16);
    m_chroma.fill(char(128), chromaStride);
    // The grey of every value, those beyond the ends taking the nearer end's.
    m_greyOf.resize(65536);
    uchar *greyOf = reinterpret_cast<uchar *>(m_greyOf.data());
    const int below = qBound(0, lowest, 65536);  // values under it lie below the range
    const int above = qMax(below, qBound(0, highest + 1, 65536));  // from it on, above
    std::memset(greyOf, grey[0], size_t(below));
    std::memcpy(greyOf + below, grey + (below - lowest), size_t(above - below));
    std::memset(greyOf + above, grey[highest - lowest], size_t(65536 - above));

    jpeg_compress_struct cinfo;
    ErrorManager error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = errorExit;
    error.manager.output_message = noMessage;
    Destination destination;
    destination.manager.init_destination = initDestination;
    destination.manager.empty_output_buffer = emptyOutputBuffer;
    destination.manager.term_destination = termDestination;
    destination.out = &out;
    out.resize(0);
    // Nothing with a destructor lives in this frame: a jump back from the
    // library skips no clean-up.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &destination.manager;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    cinfo.raw_data_in = TRUE;
    cinfo.density_unit = UINT8(m_density.unit);
    cinfo.X_density = UINT16(m_density.x);
    cinfo.Y_density = UINT16(m_density.y);
    jpeg_set_quality(&cinfo, qtDefaultQuality, TRUE);
    if (cinfo.comp_info[0].h_samp_factor != 2 || cinfo.comp_info[0].v_samp_factor != 2
        || cinfo.comp_info[1].h_samp_factor != 1 || cinfo.comp_info[1].v_samp_factor != 1
        || cinfo.comp_info[2].h_samp_factor != 1 || cinfo.comp_info[2].v_samp_factor != 1) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW luminance[16];
    JSAMPROW chroma[8];
    for (JSAMPROW &row : chroma)
        row = reinterpret_cast<JSAMPROW>(m_chroma.data());
    const auto rows = reinterpret_cast<uint8_t *>(m_rows.data());
    JSAMPARRAY planes[3] = {luminance, chroma, chroma};
    for (int top = 0; top < height; top += 16) {
        // Lines below the picture repeat its last line, as the library's own
        // padding does.
        const int lines = qMin(16, height - top);
        for (int i = 0; i < 16; ++i) {
            luminance[i] = rows + size_t(qMin(i, lines - 1)) * size_t(stride);
            if (i < lines)
                greyLine(values + size_t(top + i) * size_t(width), width, greyOf, stride, luminance[i]);
        }
        jpeg_write_raw_data(&cinfo, planes, 16);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}
