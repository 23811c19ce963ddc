// The programs' bitmaps, drawn at run time: icon 128, view toolbar 130, lamps 136-138 and output
// buttons 141/142.
#pragma once

#include <QPixmap>

namespace ui {

constexpr int IDR_MAINFRAME = 128;
constexpr int IDR_VIEWBAR = 130;
constexpr int IDB_LAMP_RED = 136;
constexpr int IDB_LAMP_BLUE = 137;
constexpr int IDB_LAMP_GREEN = 138;
constexpr int IDB_OUT_RED = 141;
constexpr int IDB_OUT_GREEN = 142;

// The bitmap of the id; a null pixmap for an id the programs do not have.
QPixmap GeneratedBitmap(int id);
// One button image of toolbar 130 (index 0..3), 57 x 29 pixels.
QPixmap ViewBarButton(int index);

}  // namespace ui
