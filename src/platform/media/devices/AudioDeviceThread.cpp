/*
 * Runs a group of Qt objects on one named worker thread. start() ends any earlier thread, moves
 * the objects to a new one and starts it. run() and stop() post work to the first object and block
 * until it has run there. stop() then releases the objects, joins the thread and deletes it.
 */
#include "platform/media/devices/AudioDeviceThread.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

namespace media {

AudioDeviceThread::AudioDeviceThread(QString name)
    : m_name(std::move(name))
{
}

AudioDeviceThread::~AudioDeviceThread()
{
    stop();
}

void AudioDeviceThread::start(std::initializer_list<QObject *> objects)
{
    stop();
    m_objects.assign(objects);
    m_thread = new QThread;
    m_thread->setObjectName(m_name);
    for (QObject *object : m_objects)
        object->moveToThread(m_thread);
    m_thread->start();
}

void AudioDeviceThread::run(const std::function<void()> &work) const
{
    if (m_thread)
        QMetaObject::invokeMethod(m_objects.front(), work, Qt::BlockingQueuedConnection);
}

void AudioDeviceThread::stop(const std::function<void()> &last)
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(
        m_objects.front(),
        [&] {
            if (last)
                last();
            for (QObject *object : m_objects)
                object->moveToThread(nullptr);
        },
        Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_objects.clear();
}

} // namespace media
