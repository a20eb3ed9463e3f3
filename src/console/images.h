// The window's two image lists (16 and 32 pixels): six pictures (Error,
// List, Folder, Plug, Save, Database) in five colours (Gray, Blue, Green,
// Orange, Red), numbered as TListImages. Every picture is painted by the
// program; nothing is loaded from files.
#pragma once

#include <vector>

#include <QIcon>
#include <QPixmap>

#include "engine/vocabulary.h"

namespace orvik::console {

class TImageList {
public:
    static constexpr int Count = 30;

    // Paints the thirty pictures at ASIZE x ASIZE pixels.
    explicit TImageList(int ASize);

    int Size() const { return FSize; }
    const QPixmap& Picture(TListImages AImage) const { return FPictures.at(Ord(AImage)); }
    QIcon Icon(TListImages AImage) const { return QIcon(Picture(AImage)); }

private:
    int FSize;
    std::vector<QPixmap> FPictures;
};

}  // namespace orvik::console
