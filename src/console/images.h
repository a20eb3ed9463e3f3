// The window's two image lists (16 and 32 pixels): six pictures (Error,
// List, Folder, Plug, Save, Database) in five colours (Gray, Blue, Green,
// Orange, Red), numbered as TListImages. Every picture is painted by the
// program; nothing is loaded from files.
#pragma once

#include <cstdint>
#include <vector>

#include <QIcon>
#include <QPixmap>

#include "catalogue/kinds.h"

namespace orvik {

// The 30 pictures of each of the window's two image lists: six pictures in
// five colours each, numbered picture * 5 + colour.
enum class TListImages : std::uint8_t {
    liErrorGray = 0, liErrorBlue = 1, liErrorGreen = 2, liErrorOrange = 3, liErrorRed = 4,
    liListGray = 5, liListBlue = 6, liListGreen = 7, liListOrange = 8, liListRed = 9,
    liFolderGray = 10, liFolderBlue = 11, liFolderGreen = 12, liFolderOrange = 13, liFolderRed = 14,
    liPlugGray = 15, liPlugBlue = 16, liPlugGreen = 17, liPlugOrange = 18, liPlugRed = 19,
    liSaveGray = 20, liSaveBlue = 21, liSaveGreen = 22, liSaveOrange = 23, liSaveRed = 24,
    liDatabaseGray = 25, liDatabaseBlue = 26, liDatabaseGreen = 27, liDatabaseOrange = 28, liDatabaseRed = 29,
};

}  // namespace orvik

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
