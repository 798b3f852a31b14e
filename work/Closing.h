#pragma once

// What closing the window asks when work would be lost, and which saves its answer runs.

#include "Questions.h"

// The work that closing may lose, and the saves that keep it.
class UnsavedWork {
public:
    virtual ~UnsavedWork() = default;
    // The output area holds a text that was never saved as it is now.
    virtual bool scriptUnsaved() const = 0;
    // The head, body and tail changed since a recipe was last saved or opened.
    virtual bool structureUnsaved() const = 0;
    // Save File and Save Recipe..., each asking what it always asks.
    virtual void saveScript() = 0;
    virtual void saveStructure() = 0;
};

// Whether the window may close: nothing is unsaved, or the user saved it or let it go. The question
// names what would be lost; Save runs the save of each thing that is unsaved, the script first, and a
// refusal or a Cancel in either keeps the window open.
bool mayClose(UnsavedWork& work, Questions& questions);
