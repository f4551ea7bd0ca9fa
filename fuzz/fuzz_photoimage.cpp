// A photo decoded for its preview (the JPEG library behind our own error and
// warning handling) and a preview's head searched for the damage note.
#include "fuzzkit.h"
#include "phototagger/ptphotoimage.h"

KORVEL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = FuzzKit::bytes(data, size);
    PTPhotoImage::decodeJpeg(bytes, 64);
    PTPhotoImage::hasDamageNote(bytes);
    return 0;
}
