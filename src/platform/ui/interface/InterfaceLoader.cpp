/*
 * Finds a .ui file by name, searching added folders before the ":/ui" resource folder and
 * preferring a "_ipad" variant on the Pad idiom. It runs the contents through
 * Colors::withNamedColors and builds the widget tree with a QUiLoader subclass that can create the
 * platform's views. Failures to find, read or build the file throw InterfaceLoadError. The root is
 * held in a QPointer, so findOutlet returns null once the root is destroyed. Outlets are looked up
 * by object name under that root, and the header's cast turns an absent or wrongly typed outlet
 * into MissingOutlet.
 */
#include "platform/ui/interface/InterfaceLoader.h"

#include "platform/ui/look/Screen.h"
#include "platform/ui/controls/SegmentedControl.h"
#include "platform/ui/controls/Switch.h"
#include "platform/ui/controls/Slider.h"
#include "platform/ui/table/TableView.h"
#include "platform/ui/media/WaveView.h"
#include "platform/ui/media/WaveformPlot.h"
#include "platform/ui/look/Color.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QUiLoader>

namespace ui {

namespace {
QStringList &searchPaths()
{
    // A single function-local list shared by every loader in the process.
    static QStringList paths;
    return paths;
}

// Creates the platform's own views where an interface file names them.
class Loader : public QUiLoader {
public:
    QWidget *createWidget(const QString &className, QWidget *parent, const QString &name) override
    {
        QWidget *widget = nullptr;
        // Both the bare and the "ui::" class names are accepted; any other class falls through to
        // QUiLoader's own factory.
        if (className == QLatin1String("WaveView") || className == QLatin1String("ui::WaveView"))
            widget = new WaveView(parent);
        else if (className == QLatin1String("WaveformPlot") || className == QLatin1String("ui::WaveformPlot"))
            widget = new WaveformPlot(parent);
        else if (className == QLatin1String("TableView") || className == QLatin1String("ui::TableView"))
            widget = new TableView(parent);
        else if (className == QLatin1String("SegmentedControl") || className == QLatin1String("ui::SegmentedControl"))
            widget = new SegmentedControl(parent);
        else if (className == QLatin1String("Switch") || className == QLatin1String("ui::Switch"))
            widget = new Switch(parent);
        else if (className == QLatin1String("Slider") || className == QLatin1String("ui::Slider"))
            widget = new Slider(parent);
        if (!widget)
            return QUiLoader::createWidget(className, parent, name);
        // The object name from the file is what findOutlet later searches by.
        widget->setObjectName(name);
        return widget;
    }
};

QString describe(const QString &outlet, const QString &interface, const QString &detail)
{
    // Example: outlet "play", interface "Main" and detail "is a QLabel, not a Slider" give:
    // missing outlet "play" in interface "Main": is a QLabel, not a Slider.
    QString text = QStringLiteral("missing outlet \"%1\" in interface \"%2\"").arg(outlet, interface);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    return text;
}

QString findFile(const QString &name)
{
    // The list is copied so that appending the resource folder leaves the stored list unchanged;
    // ":/ui" is searched last.
    QStringList dirs = searchPaths();
    dirs << QStringLiteral(":/ui");
    // The first existing file wins. Because added folders are prepended, the newest folder shadows
    // older ones and the resources.
    for (const QString &dir : std::as_const(dirs)) {
        const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".ui");
        if (QFileInfo::exists(path))
            return path;
    }
    return QString();
}
} // namespace

MissingOutlet::MissingOutlet(const QString &outlet, const QString &interface, const QString &detail)
    : std::runtime_error(describe(outlet, interface, detail).toStdString())
    , m_outlet(outlet)
    , m_interface(interface)
{
}

InterfaceLoadError::InterfaceLoadError(const QString &message)
    : std::runtime_error(message.toStdString())
{
}

InterfaceLoader::InterfaceLoader(const QString &name, bool preferTablet)
    : m_name(name)
    , m_preferTablet(preferTablet)
{
}

QString InterfaceLoader::resolve(const QString &name, bool preferTablet)
{
    QString base = name;
    // The ".ui" suffix is optional, so "Main.ui" and "Main" resolve to the same file.
    if (base.endsWith(QLatin1String(".ui")))
        base.chop(3);
    // A name that already ends in "_ipad" is not doubled; when no tablet file exists, the base
    // name is searched instead.
    if (preferTablet && currentIdiom() == Idiom::Pad && !base.endsWith(QLatin1String("_ipad"))) {
        const QString tablet = findFile(base + QStringLiteral("_ipad"));
        if (!tablet.isEmpty())
            return tablet;
    }
    return findFile(base);
}

bool InterfaceLoader::exists(const QString &name, bool preferTablet)
{
    return !resolve(name, preferTablet).isEmpty();
}

void InterfaceLoader::addSearchPath(const QString &dir)
{
    searchPaths().prepend(dir);
}
void InterfaceLoader::removeSearchPath(const QString &dir)
{
    searchPaths().removeAll(dir);
}

QWidget *InterfaceLoader::load(QWidget *parent)
{
    // The path is recorded before the checks, so path() is empty after a failed lookup.
    m_path = resolve(m_name, m_preferTablet);
    if (m_path.isEmpty())
        throw InterfaceLoadError(QStringLiteral("interface \"%1\" not found").arg(m_name));
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throw InterfaceLoadError(QStringLiteral("cannot read interface \"%1\": %2").arg(m_path, file.errorString()));
    // The whole file is read into memory and its colour names are substituted before parsing. The
    // buffer reads from this local array, which lives until load returns.
    QByteArray contents = Colors::withNamedColors(file.readAll());
    QBuffer buffer(&contents);
    buffer.open(QIODevice::ReadOnly);
    Loader loader;
    QWidget *root = loader.load(&buffer, parent);
    if (!root)
        throw InterfaceLoadError(QStringLiteral("cannot load interface \"%1\": %2").arg(m_path, loader.errorString()));
    // The root is stored only on success; a throw above leaves any earlier root in place.
    m_root = root;
    return root;
}

QObject *InterfaceLoader::findOutlet(const QString &objectName) const
{
    if (!m_root || objectName.isEmpty())
        return nullptr;
    // The root itself counts as an outlet when its name matches; findChild then searches all
    // descendants.
    if (m_root->objectName() == objectName)
        return m_root;
    return m_root->findChild<QObject *>(objectName);
}

} // namespace ui
