/*
 * Tests resource lookup. colorFromHex is checked on a table that includes malformed input.
 * ui::Image lookup runs by name in a temporary search path, with a tablet variant chosen through
 * MURMELO_IDIOM, and template images are checked for tinting. InterfaceLoader is checked as it
 * loads .ui files by name, picks the idiom's file, returns named outlets and throws for missing
 * ones. Each fixture adds its temporary directory to a search path in SetUp and removes it, with
 * the idiom variable, in TearDown.
 */
#include "UiFixture.h"

#include "platform/ui/look/Color.h"
#include "platform/ui/look/Image.h"
#include "platform/ui/interface/InterfaceLoader.h"
#include "platform/ui/look/Screen.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>

using namespace uitest;

namespace {

TEST(ColorTest, HexTable)
{
    struct Case {
        const char *hex;
        QColor expected;
    };
    // The table fixes the rules for bad input. Missing digits read as 0, so "ea35" has blue 0. A
    // non-hex pair reads as 0, so "zz" gives red 0. Digits past the sixth are ignored, and a
    // leading # is skipped.
    const Case cases[] = {
        {"ea3542", QColor(234, 53, 66)},
        {"000000", QColor(0, 0, 0)},
        {"080808", QColor(8, 8, 8)},
        {"BDC0C2", QColor(189, 192, 194)},
        {"#2e2e2e", QColor(46, 46, 46)},
        // Not six hex digits: a defined colour, never a failure.
        {"", QColor(0, 0, 0)},
        {"ea35", QColor(234, 53, 0)},
        {"zz3542", QColor(0, 53, 66)},
        {"ea3542ff", QColor(234, 53, 66)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.hex);
        const QColor color = ui::colorFromHex(c.hex);
        EXPECT_EQ(color, c.expected);
        // Alpha is always 255, even when eight digits are given.
        EXPECT_EQ(color.alpha(), 255);
    }
}

class ImageTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        // folder_icn has a common file and a tablet file of different sizes, while back has only a
        // common one, so the size shows which file was chosen.
        write("folder_icn", 30, Qt::red);
        write("folder_icn~ipad", 60, Qt::green);
        write("back", 20, Qt::blue);
        ui::Image::addSearchPath(dir.path());
    }
    void TearDown() override
    {
        ui::Image::removeSearchPath(dir.path());
        qunsetenv("MURMELO_IDIOM");
        UiTest::TearDown();
    }
    void write(const QString &name, int size, QColor color)
    {
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        // Only the left half is painted. The right half stays transparent, which the tint test
        // relies on when it checks alpha at x 15.
        QPainter(&image).fillRect(0, 0, size / 2, size, color);
        ASSERT_TRUE(image.save(dir.filePath(name + ".png")));
    }
    QTemporaryDir dir;
};

TEST_F(ImageTest, LookupByNameWithOrWithoutPngAndTabletVariant)
{
    struct Case {
        const char *idiom;
        const char *name;
        const char *file;
        qreal size;
    };
    const Case cases[] = {
        {"phone", "folder_icn", "folder_icn.png", 30},
        {"phone", "folder_icn.png", "folder_icn.png", 30},
        {"pad", "folder_icn", "folder_icn~ipad.png", 60},
        {"pad", "folder_icn.png", "folder_icn~ipad.png", 60},
        {"pad", "back", "back.png", 20}, // no tablet variant: the common one
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.idiom) + " " + c.name);
        qputenv("MURMELO_IDIOM", c.idiom);
        const ui::Image image = ui::Image::named(c.name);
        ASSERT_FALSE(image.isNull());
        // Both name forms, with or without .png, resolve to the same file.
        EXPECT_EQ(QFileInfo(image.path()).fileName(), c.file);
        EXPECT_EQ(image.size(), QSizeF(c.size, c.size));
    }
    // An unknown or empty name gives a null image and not an error.
    EXPECT_TRUE(ui::Image::named("no_such_image").isNull());
    EXPECT_TRUE(ui::Image::named("").isNull());
}

TEST_F(ImageTest, TemplateImageTakesTheTintOfItsWidget)
{
    const ui::Image image = ui::Image::named("back").withRenderingMode(ui::Image::RenderingMode::AlwaysTemplate);
    QPushButton button(window.get());
    ui::setImage(&button, image);
    auto pixelOf = [&] { return button.icon().pixmap(QSize(20, 20)).toImage().pixelColor(2, 10); };
    // Pixel 2,10 lies in the painted left half of the 20×20 back image. In template mode that
    // colour is replaced by the tint, which by default is the window's 234, 53, 66.
    EXPECT_EQ(pixelOf().rgb(), QColor(234, 53, 66).rgb()) << "the window's tint by default";
    ui::setTintColor(&button, Qt::white);
    EXPECT_EQ(pixelOf().rgb(), QColor(Qt::white).rgb());
    EXPECT_EQ(button.icon().pixmap(QSize(20, 20)).toImage().pixelColor(15, 10).alpha(), 0) << "alpha kept";

    QLabel label;
    ui::setImage(&label, ui::Image::named("back"));
    // Without template mode, the label keeps the file's own blue.
    EXPECT_EQ(label.pixmap().toImage().pixelColor(2, 10).rgb(), QColor(Qt::blue).rgb()) << "original colours";
}

class InterfaceTest : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        // The two files differ only in the label's name, so which outlet exists shows which file
        // was loaded.
        writeUi("Screen", "phoneLabel");
        writeUi("Screen_ipad", "padLabel");
        ui::InterfaceLoader::addSearchPath(dir.path());
    }
    void TearDown() override
    {
        ui::InterfaceLoader::removeSearchPath(dir.path());
        qunsetenv("MURMELO_IDIOM");
        UiTest::TearDown();
    }
    void writeUi(const QString &name, const QString &labelName)
    {
        QFile file(dir.filePath(name + ".ui"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // %1 is the class and root widget name and %2 is the label name; the button is the same in
        // both files.
        file.write(QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>%1</class>
 <widget class="QWidget" name="%1">
  <property name="geometry"><rect><x>0</x><y>0</y><width>375</width><height>667</height></rect></property>
  <widget class="QLabel" name="%2"><property name="text"><string>hello</string></property></widget>
  <widget class="QPushButton" name="btnedit"><property name="text"><string>Edit</string></property></widget>
 </widget>
</ui>
)")
                       .arg(name, labelName)
                       .toUtf8());
    }
    QTemporaryDir dir;
};

TEST_F(InterfaceTest, LoadsTheIdiomsFileAndFindsOutlets)
{
    ui::InterfaceLoader phone("Screen");
    QWidget *root = phone.load();
    // The test takes ownership of the loaded root widget through unique_ptr.
    std::unique_ptr<QWidget> owner(root);
    EXPECT_EQ(root->objectName(), "Screen");
    EXPECT_EQ(phone.outlet<QLabel>("phoneLabel")->text(), "hello");
    EXPECT_NE(phone.outlet<QPushButton>("btnedit"), nullptr);

    qputenv("MURMELO_IDIOM", "pad");
    ui::InterfaceLoader pad("Screen");
    std::unique_ptr<QWidget> padOwner(pad.load());
    EXPECT_NE(pad.outlet<QLabel>("padLabel"), nullptr);
    // With idiom pad, the loader picks the file with the _ipad suffix.
    EXPECT_EQ(QFileInfo(pad.path()).fileName(), "Screen_ipad.ui");
}

TEST_F(InterfaceTest, MissingOutletIsAnErrorNamingIt)
{
    ui::InterfaceLoader loader("Screen");
    std::unique_ptr<QWidget> owner(loader.load());
    try {
        loader.outlet<QLabel>("tableViewFilesndFolder");
        // This line is reached only if outlet does not throw.
        FAIL() << "no error for a missing outlet";
    } catch (const ui::MissingOutlet &error) {
        EXPECT_EQ(error.outletName(), "tableViewFilesndFolder");
        EXPECT_NE(std::string(error.what()).find("tableViewFilesndFolder"), std::string::npos);
    }
    // btnedit exists but is a QPushButton, so asking for it as a QLabel throws MissingOutlet as
    // well.
    EXPECT_THROW(loader.outlet<QLabel>("btnedit"), ui::MissingOutlet) << "an outlet of another class";
    // A name with no matching file throws InterfaceLoadError at load.
    EXPECT_THROW(ui::InterfaceLoader("NoSuchScreen").load(), ui::InterfaceLoadError);
}

TEST_F(InterfaceTest, ScreenFromAnInterfaceFile)
{
    // A ViewController built from an interface name loads that file as its view and offers the
    // same outlet lookup.
    ui::ViewController screen("Screen");
    EXPECT_EQ(screen.view()->objectName(), "Screen");
    EXPECT_EQ(screen.outlet<QPushButton>("btnedit")->text(), "Edit");
    EXPECT_THROW(screen.outlet<QPushButton>("btnMissing"), ui::MissingOutlet);
}

// Style sheets name the accent "@accent": a loaded interface shows the accent where its file
// names it, and no shipped interface file writes the colour out or names a colour that is not
// there.
TEST_F(InterfaceTest, TheNamedAccentIsTheAccent)
{
    QFile file(dir.filePath("Accent.ui"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"(<?xml version="1.0" encoding="UTF-8"?>
<ui version="4.0">
 <class>Accent</class>
 <widget class="QWidget" name="Accent">
  <property name="geometry"><rect><x>0</x><y>0</y><width>40</width><height>40</height></rect></property>
  <widget class="QLabel" name="swatch">
   <property name="geometry"><rect><x>0</x><y>0</y><width>40</width><height>40</height></rect></property>
   <property name="styleSheet"><string>background-color: @accent;</string></property>
  </widget>
 </widget>
</ui>
)");
    file.close();
    ui::InterfaceLoader loader("Accent");
    std::unique_ptr<QWidget> owner(loader.load());
    // The test renders the widget and samples its centre to see the colour that replaced @accent.
    EXPECT_EQ(owner->grab().toImage().pixelColor(20, 20), ui::Colors::accent());

    // MURMELO_SOURCE_DIR is a compile-time string literal joined to the path, pointing into the
    // source tree.
    const QDir shipped(QStringLiteral(MURMELO_SOURCE_DIR "/resources/ui"));
    const QStringList names = shipped.entryList({QStringLiteral("*.ui")});
    ASSERT_FALSE(names.isEmpty());
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        QFile ui(shipped.filePath(name));
        ASSERT_TRUE(ui.open(QIODevice::ReadOnly));
        const QByteArray text = ui.readAll();
        // The text is compared in lower case, so the accent's hex digits are caught however they
        // are written.
        EXPECT_FALSE(text.toLower().contains("ea3542")) << "write @accent";
        // withNamedColors replaces each known @name, so any @ left over marks an unknown colour
        // name.
        EXPECT_FALSE(ui::Colors::withNamedColors(text).contains('@')) << "a colour name that is not known";
    }
}

} // namespace
