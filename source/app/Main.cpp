#include "app/OchrellaApplication.h"

static juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new OchrellaApplication();  // the framework owns it from here on
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
