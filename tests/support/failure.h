#pragma once
// Runs a task that must fail and gives the text of the error of type E it fails with. A task that
// succeeds, or fails with another error, fails the test and gives an empty text.

#include "await.h"

#include <QString>
#include <gtest/gtest.h>

#include <exception>
#include <utility>

namespace qm::test {

template <typename E, typename T>
QString failure(QCoro::Task<T> &&task)
{
    try {
        await(std::move(task));
    } catch (const E &e) {
        return e.text();
    } catch (const std::exception &e) {
        ADD_FAILURE() << "failed with another error: " << e.what();
        return {};
    }
    ADD_FAILURE() << "the call did not fail";
    return {};
}

} // namespace qm::test
