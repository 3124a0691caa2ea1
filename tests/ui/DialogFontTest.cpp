#include "paramWin.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

namespace {

/// The field items whose caption is wider than their line.
QStringList CutCaptions(const TparamFrm& Dlg) {
    QStringList Cut;
    for (const QAbstractButton* Item : Dlg.rgPotItems->buttons()) {
        if (Item->sizeHint().width() > Item->width())
            Cut << Item->text();
    }
    return Cut;
}

/// The dialog's font in another family and size.
QFont Face(const TparamFrm& Dlg, const char* Family, int Pixels) {
    QFont Font = Dlg.font();
    Font.setFamily(QLatin1String(Family));
    Font.setPixelSize(Pixels);
    return Font;
}

/// How dark the lightest pixel column between the two letters of Pair is, drawn black on white
/// in Font: the darkest of eight sub-pixel offsets, 0 for a white column, 255 for a black one.
int DarkestGap(const QFont& Font, const QString& Pair) {
    int Darkest = 0;
    for (int Phase = 0; Phase < 8; ++Phase) {
        QImage Image(40, 30, QImage::Format_RGB32);
        Image.fill(Qt::white);
        QPainter Painter(&Image);
        Painter.setFont(Font);
        Painter.setPen(Qt::black);
        Painter.drawText(QPointF(5 + Phase / 8.0, 20), Pair);
        Painter.end();
        // Each column's darkest pixel; the letters' ink runs from the first inked column to
        // the last, and the lightest column inside that run is the gap between them.
        QList<int> Ink;
        for (int X = 0; X < Image.width(); ++X) {
            int Column = 0;
            for (int Y = 0; Y < Image.height(); ++Y)
                Column = std::max(Column, 255 - qGray(Image.pixel(X, Y)));
            Ink << Column;
        }
        const auto First = std::find_if(Ink.begin(), Ink.end(), [](int V) { return V > 0; });
        const auto Last = std::find_if(Ink.rbegin(), Ink.rend(), [](int V) { return V > 0; });
        if (First == Ink.end() || std::next(First) >= Last.base())
            return 255;
        Darkest = std::max(Darkest, *std::min_element(std::next(First), std::prev(Last.base())));
    }
    return Darkest;
}

// Darker than this, a column between two letters reads as a join: "rn" as "m".
constexpr int JoinedInk = 96;

// scripts/install-deps installs Liberation Sans, the package depends on it: the dialog takes it
// (or Tahoma) and every caption fits at the face's own widths and spacing.
TEST(DialogFont, IsTahomaOrAStandInWithTheSameWidthsAndNothingSqueezed) {
    if (!QFontDatabase::hasFamily(QStringLiteral("Tahoma")) &&
        !QFontDatabase::hasFamily(QStringLiteral("Liberation Sans")))
        GTEST_SKIP() << "neither Tahoma nor Liberation Sans is installed (fonts-liberation2)";
    TparamFrm Dlg;
    const QFontInfo Used(Dlg.font());
    EXPECT_TRUE(Used.family() == QStringLiteral("Tahoma") ||
                Used.family() == QStringLiteral("Liberation Sans"))
        << Used.family().toStdString();
    EXPECT_EQ(Dlg.font().pixelSize(), 11);
    EXPECT_EQ(Dlg.font().letterSpacing(), 0);
    EXPECT_EQ(Used.style(), QFont::StyleNormal);
    EXPECT_TRUE(Dlg.font().stretch() == QFont::AnyStretch ||
                Dlg.font().stretch() == QFont::Unstretched)
        << Dlg.font().stretch();
    EXPECT_TRUE(CutCaptions(Dlg).isEmpty()) << CutCaptions(Dlg).join(u'|').toStdString();
    // "corners" keeps its r apart from its n.
    EXPECT_LT(DarkestGap(Dlg.font(), QStringLiteral("rn")), JoinedInk);
}

// The last resort, for a desktop with none of those faces: DejaVu Sans at 11 pixels is 21 pixels
// too wide for the longest caption. Its letters are narrowed, never moved closer together.
TEST(DialogFont, AWiderFaceIsNarrowedUntilTheCaptionsFit) {
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    TparamFrm Dlg;
    Dlg.setFont(Face(Dlg, "DejaVu Sans", 11));
    ASSERT_FALSE(CutCaptions(Dlg).isEmpty()) << "the face fits without help: no test";

    Dlg.FitFieldCaptions();

    EXPECT_TRUE(CutCaptions(Dlg).isEmpty()) << CutCaptions(Dlg).join(u'|').toStdString();
    EXPECT_EQ(Dlg.font().letterSpacing(), 0);
    EXPECT_EQ(Dlg.font().pixelSize(), 11);
    EXPECT_LT(Dlg.font().stretch(), QFont::Unstretched);
    EXPECT_GE(Dlg.font().stretch(), QFont::SemiCondensed);
    EXPECT_LT(DarkestGap(Dlg.font(), QStringLiteral("rn")), JoinedInk);
    // The whole dialog keeps one font.
    EXPECT_EQ(Dlg.cbArrows->font(), Dlg.font());
}

// Narrowing stops at semi-condensed: a face far too wide leaves the end of a caption cut rather
// than unreadable.
TEST(DialogFont, NarrowingStopsAtSemiCondensed) {
    if (!QFontDatabase::hasFamily(QStringLiteral("DejaVu Sans")))
        GTEST_SKIP() << "DejaVu Sans is not installed (fonts-dejavu-core)";
    TparamFrm Dlg;
    Dlg.setFont(Face(Dlg, "DejaVu Sans", 16));

    Dlg.FitFieldCaptions();

    EXPECT_EQ(Dlg.font().stretch(), QFont::SemiCondensed);
    EXPECT_EQ(Dlg.font().letterSpacing(), 0);
    EXPECT_FALSE(CutCaptions(Dlg).isEmpty());
}

} // namespace
