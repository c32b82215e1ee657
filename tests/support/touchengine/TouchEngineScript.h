#pragma once

#include "platform/touchengine/D3D11Device.h"
#include "platform/touchengine/TouchEngine.h"

#include <optional>
#include <string>
#include <vector>

/** What the stand-in engine does, set by tests through TouchEngineStandIn. An instance follows the script
    that was in force when it was created; the graphics-device result is read at each device creation.
    The defaults are a well-behaved engine with the three inputs the viewer's component expects. */
struct TouchEngineScript
{
    struct Link
    {
        std::string identifier;
        TELinkType type = TELinkTypeFloatBuffer;
        TELinkDomain domain = TELinkDomainOperator;
        bool infoFails = false; // TEInstanceLinkGetInfo fails for this link
    };

    struct LinkGroup
    {
        std::string identifier;
        std::vector<Link> children;
        bool childrenFail = false; // TEInstanceLinkGetChildren fails for this group
    };

    struct Error
    {
        TESeverity severity = TESeverityError;
        std::optional<std::string> description, location; // absent: a null pointer
    };

    /** One table input, then two float-buffer inputs, all on operators. */
    static std::vector<LinkGroup> defaultInputs()
    {
        return { { "inputs",
                   { { "inputs/decks", TELinkTypeTable },
                     { "inputs/positions", TELinkTypeFloatBuffer },
                     { "inputs/beats", TELinkTypeFloatBuffer } } } };
    }

    TEResult createResult = TEResultSuccess;
    TEResult configureResult = TEResultSuccess; // a failure here wins over the file checks
    TEResult loadResult = TEResultSuccess;
    D3DResult deviceResult = d3dOk;
    TEResult contextResult = TEResultSuccess;
    TEResult associateResult = TEResultSuccess;
    TEResult startFrameResult = TEResultSuccess;
    TEResult frameResult = TEResultSuccess; // the result reported with TEEventFrameFinished

    std::vector<LinkGroup> inputs = defaultInputs();

    /** Reported by TEInstanceGetErrors; when not empty the load finishes with TEResultHasErrors. */
    std::vector<Error> errors;

    int loadDelayMs = 0;  // from TEInstanceLoad to TEEventLoadFinished
    int frameDelayMs = 0; // from a frame's start to its TEEventFrameFinished

    /** While loaded, a TEEventNotice with TEResultHasErrors every so often (0: never). */
    int noticeIntervalMs = 0;

    /** TEInstanceSuspend first delivers a TEEventNotice with TEResultHasErrors and returns only after the
        callback has returned: an event that arrives while the owner is tearing the instance down. */
    bool noticeOnSuspend = false;
};
