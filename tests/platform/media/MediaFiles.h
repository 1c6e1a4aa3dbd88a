#pragma once

// The shared audio fixtures under the names these tests use.

#include "support/AudioFixtures.h"

#include <QString>
#include <QStringList>

namespace mediatest {

using testsupport::makeAudio;
using testsupport::probe;
using testsupport::StreamFacts;
inline bool run(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    return testsupport::runTool(program, args, out);
}

} // namespace mediatest
