#pragma once

#include "outputs/TEGraphicsBackend.h"
#include "platform/touchengine/D3D11Device.h"

#include <juce_core/juce_core.h>

/** A Direct3D 11 device and the engine context made on it, owned for the life of one engine instance. */
class D3D11Backend final : public TEGraphicsBackend
{
public:
    D3D11Backend() = default;
    /** Releases the context first: it holds on to the device. */
    ~D3D11Backend() override;

    bool attach (TEInstance* instance) override;

private:
    D3D11Device* device = nullptr;
    TED3D11Context* context = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (D3D11Backend)
};
