// orvik-make-icon FOLDER: paints the program's icon from the window's own
// pictures (the source database in blue behind the target database in
// green) and writes it as FOLDER/<N>x<N>/apps/orvik-converter.png for the
// sizes a desktop's icon theme asks for. Runs at build time on the
// offscreen platform; the menu entry names the icon "orvik-converter".
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "console/images.h"

namespace {

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QImage PaintIcon(int ASize) {
    // Each database takes three quarters of the icon; they overlap in the
    // middle, the target in front.
    const int part = static_cast<int>(std::lround(ASize * 0.75));
    const orvik::console::TImageList pictures(part);
    QImage icon(ASize, ASize, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::transparent);
    QPainter painter(&icon);
    painter.drawPixmap(0, 0, pictures.Picture(orvik::TListImages::liDatabaseBlue));
    painter.drawPixmap(ASize - part, ASize - part, pictures.Picture(orvik::TListImages::liDatabaseGreen));
    painter.end();
    return icon;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: orvik-make-icon FOLDER\n", stderr);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    for (const int size : kSizes) {
        const std::filesystem::path apps = folder / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        std::error_code error;
        std::filesystem::create_directories(apps, error);
        const std::filesystem::path file = apps / "orvik-converter.png";
        if (error || !PaintIcon(size).save(QString::fromStdString(file.string()), "PNG")) {
            std::fprintf(stderr, "orvik-make-icon: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    return 0;
}
