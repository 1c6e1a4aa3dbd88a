#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <stdexcept>
#include <string>

namespace ui {

// An outlet the code asks for is not in the interface file (or has another class).
class MissingOutlet : public std::runtime_error {
public:
    MissingOutlet(const QString &outlet, const QString &interface, const QString &detail = {});
    QString outletName() const { return m_outlet; }
    QString interfaceName() const { return m_interface; }

private:
    QString m_outlet;
    QString m_interface;
};

// The interface file could not be found or read.
class InterfaceLoadError : public std::runtime_error {
public:
    explicit InterfaceLoadError(const QString &message);
};

// Loads Qt Designer interface files ":/ui/<name>.ui" with QUiLoader. On the tablet
// "<name>_ipad.ui" is used when it exists (and preferTablet is set). Outlets are found
// by object name; a missing one throws MissingOutlet naming it. Actions are wired by the caller.
// The platform's own views (WaveView, WaveformPlot, TableView, SegmentedControl, Switch, Slider)
// can be placed as custom widgets.
class InterfaceLoader {
public:
    explicit InterfaceLoader(const QString &name, bool preferTablet = true);

    // Loads the file; throws InterfaceLoadError when it is missing or broken.
    QWidget *load(QWidget *parent = nullptr);
    QWidget *root() const { return m_root; }
    QString name() const { return m_name; }
    QString path() const { return m_path; } // the file that was loaded

    // Whether the interface file exists (for this idiom).
    static bool exists(const QString &name, bool preferTablet = true);
    // The file for a name: the "_ipad" variant on the tablet when present.
    static QString resolve(const QString &name, bool preferTablet = true);

    // Extra folders searched before ":/ui", newest first (tests).
    static void addSearchPath(const QString &dir);
    static void removeSearchPath(const QString &dir);

    QObject *findOutlet(const QString &objectName) const; // null when absent
    bool hasOutlet(const QString &objectName) const { return findOutlet(objectName); }
    template <class T>
    T *outlet(const QString &objectName) const
    {
        return cast<T>(findOutlet(objectName), objectName, m_name);
    }

    template <class T>
    static T *cast(QObject *object, const QString &objectName, const QString &interface)
    {
        if (!object)
            throw MissingOutlet(objectName, interface);
        T *typed = qobject_cast<T *>(object);
        if (!typed)
            throw MissingOutlet(objectName, interface,
                                QStringLiteral("is a %1, not a %2")
                                    .arg(QString::fromLatin1(object->metaObject()->className()),
                                         QString::fromLatin1(T::staticMetaObject.className())));
        return typed;
    }

private:
    QString m_name;
    QString m_path;
    bool m_preferTablet;
    QPointer<QWidget> m_root;
};

} // namespace ui
