#include "phototagger/ptphotoimage.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QImageReader>

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE

#include <jpeglib.h>
#include <jerror.h>

#include "atomicfile/atomicfile.h"

namespace PTPhotoImage {

namespace {

const char NoteText[] = "Korvel Tarvendel: the image data of this photo is cut off or damaged";
// Beyond any camera's photo (the largest take about 150 million pixels).
constexpr qint64 MaxPixels = 200'000'000;
// A preview is shown in the window only, never handed on: the toolkit's
// default quality, said here rather than left to it.
constexpr int PreviewQuality = 75;

struct ErrorManager {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    bool inImage;  // the header is read: what follows is image data
    int damage;    // complaints about the image data
    char reason[JMSG_LENGTH_MAX];
};

// All the decoder's state lives in one object of the caller's frame, so the
// long jump of an error leaves nothing behind that needs destroying.
struct Job {
    jpeg_decompress_struct info;
    ErrorManager error;
    const QByteArray *data;
    Decoded *out;
    int width;        // asked for
    QSize photoSize;  // as the frame header gives it
};

[[noreturn]] void refuse(Job *job, const char *why)
{
    std::snprintf(job->error.reason, sizeof job->error.reason, "%s", why);
    std::longjmp(job->error.jump, 1);
}

ErrorManager *errorOf(j_common_ptr info) { return reinterpret_cast<ErrorManager *>(info->err); }

void keepReason(j_common_ptr info)
{
    ErrorManager *e = errorOf(info);
    if (e->reason[0] == '\0')
        info->err->format_message(info, e->reason);
}

// The library's own handler would end the process.
[[noreturn]] void errorExit(j_common_ptr info)
{
    keepReason(info);
    std::longjmp(errorOf(info)->jump, 1);
}

// Warnings that say image data is missing or corrupt; the others (an
// unknown JFIF revision, an odd colour transform, a bad ICC marker) leave
// the pixels as they are.
void emitMessage(j_common_ptr info, int level)
{
    if (level >= 0)
        return;  // trace messages
    ErrorManager *e = errorOf(info);
    switch (info->err->msg_code) {
    case JWRN_EXTRANEOUS_DATA:
        // Bytes between the header's segments hide no pixels.
        if (!e->inImage)
            return;
        break;
    case JWRN_HIT_MARKER:
    case JWRN_JPEG_EOF:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION:
        break;
    default:
        return;
    }
    ++e->damage;
    keepReason(info);
}

// CMYK as Adobe writes it (inverted) or plain, to RGB.
void cmykLine(const JSAMPLE *in, QRgb *out, int width, bool inverted)
{
    for (int x = 0; x < width; ++x, in += 4) {
        int c = in[0], m = in[1], y = in[2], k = in[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        out[x] = qRgb(c * k / 255, m * k / 255, y * k / 255);
    }
}

// Every call into the library that may end in a long jump; no local here
// has a destructor.
void decodeSteps(Job *job)
{
    jpeg_decompress_struct *info = &job->info;
    jpeg_create_decompress(info);
    // A sane cap on what the library may take (a huge progressive photo
    // keeps all its coefficients): beyond it the photo is unreadable.
    info->mem->max_memory_to_use = 1L << 30;
    // Refuses empty data with an error of its own.
    jpeg_mem_src(info, reinterpret_cast<const unsigned char *>(job->data->constData()),
                 static_cast<unsigned long>(job->data->size()));
    jpeg_read_header(info, TRUE);
    job->error.inImage = true;
    const int w = int(info->image_width), h = int(info->image_height);
    if (qint64(w) * h > MaxPixels)
        refuse(job, "the image is larger than any camera's photo");
    job->photoSize = QSize(w, h);
    const int targetH = qMax(1, int(qint64(h) * job->width / qMax(1, w)));
    // The smallest reduction that still gives at least the size asked for.
    info->scale_num = 1;
    info->scale_denom = 1;
    for (unsigned d : {8u, 4u, 2u}) {
        if ((w + int(d) - 1) / int(d) >= job->width && (h + int(d) - 1) / int(d) >= targetH) {
            info->scale_denom = d;
            break;
        }
    }
    const bool cmyk = info->jpeg_color_space == JCS_CMYK || info->jpeg_color_space == JCS_YCCK;
    const bool grey = info->jpeg_color_space == JCS_GRAYSCALE;
    QImage::Format format = QImage::Format_RGB32;
    if (cmyk) {
        info->out_color_space = JCS_CMYK;
    } else if (grey) {
        info->out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
    } else {
        // Straight into QImage's 0xffRRGGBB words.
        info->out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;
    }
    jpeg_start_decompress(info);
    QImage &image = job->out->image;
    image = QImage(int(info->output_width), int(info->output_height), format);
    if (image.isNull())
        refuse(job, "no memory for the image");
    JSAMPARRAY cmykRow = cmyk ? info->mem->alloc_sarray(reinterpret_cast<j_common_ptr>(info), JPOOL_IMAGE,
                                                        info->output_width * 4, 1)
                              : nullptr;
    while (info->output_scanline < info->output_height) {
        const int y = int(info->output_scanline);
        JSAMPROW row = cmyk ? cmykRow[0] : image.scanLine(y);
        if (jpeg_read_scanlines(info, &row, 1) != 1)
            break;
        if (cmyk)
            cmykLine(row, reinterpret_cast<QRgb *>(image.scanLine(y)), image.width(), info->saw_Adobe_marker);
    }
    // Reads on to the end of the image: later scans and a missing end show.
    jpeg_finish_decompress(info);
}

bool guardedDecode(Job *job)
{
    if (setjmp(job->error.jump))
        return false;
    decodeSteps(job);
    return true;
}

}  // namespace

bool isJpeg(const QByteArray &head)
{
    return head.size() >= 3 && uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8 && uchar(head[2]) == 0xFF;
}

Decoded decodeJpeg(const QByteArray &data, int width)
{
    Decoded out;
    Job job{};  // zeroed: destroying it is safe however far creating it went
    job.data = &data;
    job.out = &out;
    job.width = qMax(1, width);
    job.info.err = jpeg_std_error(&job.error.manager);
    job.error.manager.error_exit = errorExit;
    job.error.manager.emit_message = emitMessage;
    const bool decoded = guardedDecode(&job);
    jpeg_destroy_decompress(&job.info);
    out.reason = QString::fromLocal8Bit(job.error.reason);
    if (!decoded) {
        out.image = QImage();
        out.condition = Condition::Unreadable;
        return out;
    }
    const QSize size(job.width, qMax(1, int(qint64(job.photoSize.height()) * job.width / job.photoSize.width())));
    if (out.image.size() != size)
        out.image = out.image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    out.condition = job.error.damage > 0 ? Condition::Damaged : Condition::Good;
    return out;
}

Decoded readScaled(const QString &path, int width)
{
    QFile file;
    QString why;
    if (!AtomicFile::openToRead(file, path, &why)) {
        Decoded out;
        out.reason = why;
        return out;
    }
    if (isJpeg(file.peek(3))) {
        const QByteArray data = file.readAll();
        if (file.error() != QFileDevice::NoError) {
            Decoded out;
            out.reason = file.errorString();
            return out;
        }
        return decodeJpeg(data, width);
    }
    Decoded out;
    QImageReader reader(&file);
    const QSize size = reader.size();
    // A width of 0 would leave the height undefined.
    if (size.width() > 0 && size.height() > 0) {
        reader.setScaledSize(QSize(width, qMax(1, int(qint64(size.height()) * width / size.width()))));
        out.image = reader.read();
    }
    if (out.image.isNull())
        out.reason = reader.errorString();
    else
        out.condition = Condition::Good;
    return out;
}

bool savePreview(const QImage &image, const QString &path, Condition photo, QString *error)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "JPG", PreviewQuality)) {
        if (error)
            *error = AtomicFile::failureText(path, QStringLiteral("the image could not be encoded"));
        return false;
    }
    buffer.close();
    if (photo != Condition::Good)
        bytes = withDamageNote(bytes);
    const AtomicFile::Written written = AtomicFile::write(path, bytes);
    if (!written) {
        if (error)
            *error = AtomicFile::failureText(path, written);
        return false;
    }
    return true;
}

QByteArray damageNote()
{
    const int length = int(sizeof(NoteText)) - 1 + 2;
    QByteArray note("\xFF\xFE", 2);
    note.append(char(length >> 8)).append(char(length & 0xFF));
    note.append(NoteText, int(sizeof(NoteText)) - 1);
    return note;
}

QByteArray withDamageNote(const QByteArray &jpeg)
{
    int at = 2;
    // After the JFIF segment, which readers expect first.
    if (jpeg.size() >= 6 && uchar(jpeg[2]) == 0xFF && uchar(jpeg[3]) == 0xE0)
        at = qMin(jpeg.size(), 4 + ((uchar(jpeg[4]) << 8) | uchar(jpeg[5])));
    QByteArray out = jpeg;
    out.insert(at, damageNote());
    return out;
}

bool hasDamageNote(const QByteArray &head)
{
    if (head.size() < 2 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return false;
    const QByteArray note = damageNote();
    int pos = 2;
    while (pos + 4 <= head.size()) {
        if (uchar(head[pos]) != 0xFF)
            return false;
        const uchar marker = uchar(head[pos + 1]);
        if (marker == 0xFF) {  // fill byte
            ++pos;
            continue;
        }
        if (marker == 0xDA || marker == 0xD9)
            return false;  // the scan begins: no note before it
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            pos += 2;
            continue;
        }
        const int length = (uchar(head[pos + 2]) << 8) | uchar(head[pos + 3]);
        if (length < 2)
            return false;
        if (marker == 0xFE && head.mid(pos, 2 + length) == note)
            return true;
        pos += 2 + length;
    }
    return false;
}

bool previewSaysDamaged(const QString &path)
{
    QFile file;
    // The note stands right after the JFIF segment.
    return AtomicFile::openToRead(file, path) && hasDamageNote(file.read(4096));
}

QString damagedTitle() { return QCoreApplication::translate("PTPhotoImage", "Damaged photos"); }

QString damagedText(const QStringList &names)
{
    constexpr int Listed = 20;
    QString text = QCoreApplication::translate(
        "PTPhotoImage",
        "The image data of %n photo(s) is cut off or damaged. They are in the project, marked "
        "red in the list and on the map; their previews show what could be read.",
        nullptr, int(names.size()));
    text += QStringLiteral("\n\n") + names.mid(0, Listed).join(QLatin1Char('\n'));
    if (names.size() > Listed)
        text += QLatin1Char('\n')
            + QCoreApplication::translate("PTPhotoImage", "... and %n more.", nullptr, int(names.size() - Listed));
    return text;
}

}  // namespace PTPhotoImage
