#include "window/app/OchrellaApplication.h"

#if OCHRELLA_WITH_JEMALLOC
// jemalloc's settings, read when it starts. A photo's picture, its adjusted
// copy and its encoder's tables are blocks of tens of megabytes; on 4 KB
// pages, faulting them in took most of the time of loading a 24 MP photo
// (measured on a virtual machine: 298 ms, 91 ms on huge pages). Freed blocks
// go back to the system as jemalloc's default decay has it, unmapped (no
// retain): under an address-space limit (ulimit -v) pages kept mapped would
// count against it for ever.
extern "C"
{
    const char* malloc_conf = "thp:always,metadata_thp:auto,retain:false";
}
#endif

static juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new ochrella::window::OchrellaApplication();  // the framework owns it from here on
}

int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
