/*
 * Builds the view from the name alone; the announced size is merely stored.
 */
#include "engine/ShareMem.h"

TShareMemoryClient::TShareMemoryClient(const QString& name, int32_t size)
    : view_(std::make_unique<platform::SharedMemoryView>(name)), size_(size) {}

TShareMemoryClient::~TShareMemoryClient() = default;
