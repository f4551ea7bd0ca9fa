#pragma once
// A photo for the photo-tagger benchmarks: smooth shading with grain, which
// compresses as a camera's photo does (4000 x 3000 at quality 85: 2.9 MB).
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QRandomGenerator>

inline QByteArray benchPhoto(int width = 4000, int height = 3000)
{
    QImage img(width, height, QImage::Format_RGB32);
    QRandomGenerator rng(7);
    for (int y = 0; y < img.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            const int g = int(rng.bounded(20));
            line[x] = qRgb((x / 16 + g) & 255, (y / 12 + g) & 255, ((x + y) / 28 + g) & 255);
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    img.save(&buffer, "JPEG", 85);
    return bytes;
}
