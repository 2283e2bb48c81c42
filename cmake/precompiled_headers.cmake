# The heavy, stable headers that nearly every file of a target parses: the C++ standard library parts
# in use, Qt, QCoro, nlohmann/json and Boost.Multiprecision. Each list is precompiled once, by one
# target, and reused by the targets whose flags match (REUSE_FROM). Only headers that never change
# with our own code belong here: a project header in a precompiled header rebuilds everything.

set(QM_CORE_PCH
  <algorithm> <array> <atomic> <chrono> <cmath> <cstdint> <cstring> <exception> <functional> <limits>
  <map> <memory> <mutex> <optional> <span> <stdexcept> <string> <string_view> <utility> <vector>
  <QByteArray> <QHash> <QList> <QNetworkAccessManager> <QNetworkReply> <QObject> <QPointer>
  <QRegularExpression> <QString> <QStringList> <QTimer> <QUrl>
  <QCoroTask>
  <nlohmann/json.hpp>
  <boost/multiprecision/cpp_int.hpp>)

# The test programs add GoogleTest and Qt Test.
set(QM_TEST_PCH ${QM_CORE_PCH}
  <gtest/gtest.h> <QCoreApplication> <QEventLoop> <QFile> <QProcess> <QSignalSpy> <QTemporaryDir>)

# The UI adds Qt Gui and Qt Quick.
set(QM_UI_PCH ${QM_CORE_PCH}
  <QColor> <QFont> <QImage> <QQmlEngine> <QQuickItem> <QQuickPaintedItem> <QQuickWindow>)

set(QM_UI_TEST_PCH ${QM_UI_PCH}
  <gtest/gtest.h> <QGuiApplication> <QQmlComponent> <QSignalSpy> <QTemporaryDir>)
