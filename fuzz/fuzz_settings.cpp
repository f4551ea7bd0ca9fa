// Settings files through the store's reader. Each line is signed again
// before it is read, so the fuzzer's changes get past the checksums and
// reach the value kinds and the streamed values behind them; the bytes as
// they came are read too.
#include "settings/settingsformat.h"
#include "fuzzkit.h"

KORVEL_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    (void)SettingsFormat::decode(bytes);
    QByteArray signedBytes;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.size() > 9 && line.at(8) == ' ') {
            const QByteArray json = line.mid(9);
            signedBytes += QByteArray::number(SettingsFormat::crc32(json), 16).rightJustified(8, '0') + ' ' + json;
        } else {
            signedBytes += line;
        }
        signedBytes += '\n';
    }
    const SettingsFormat::Decoded d = SettingsFormat::decode(signedBytes);
    (void)d.problem();
    (void)d.lostNames();
    // What was read is written and read back as the same values.
    if (!d.laterVersion() && SettingsFormat::decode(SettingsFormat::encode(d.values)).values.size() != d.values.size())
        __builtin_trap();
    return 0;
}
