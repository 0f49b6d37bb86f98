/*
 * Forwards map view calls to whichever functions are installed, and skips empty ones.
 */
#include "app/base/QSharedMapViewHooks.h"

#include <utility>

namespace qnavi {

namespace {

QSharedMapViewHooks& Hooks() {
    // Never deleted, so calls made during static destruction still find it.
    static QSharedMapViewHooks* hooks = new QSharedMapViewHooks;
    return *hooks;
}

}  // namespace

void installSharedMapViewHooks(QSharedMapViewHooks hooks) { Hooks() = std::move(hooks); }

void sharedMapViewSetIsBackground(bool background) {
    if (Hooks().setIsBackground) Hooks().setIsBackground(background);
}

void sharedMapViewClearDelegate() {
    if (Hooks().clearDelegate) Hooks().clearDelegate();
}

}  // namespace qnavi
