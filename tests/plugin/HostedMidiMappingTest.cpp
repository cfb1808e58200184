// A host asks the built plug-in's edit controller which parameter stands for a MIDI controller
// on a channel of an event bus (IMidiMapping). JUCE's VST3 wrapper keeps one parameter for each
// of the 16 channels and each controller number below kCountCtrlNumber (the 128 controllers,
// aftertouch and pitch bend) on its one event input bus. Whatever lies outside (the program
// change and poly pressure numbers VST3 counts past those, 130 and 131, which the official
// validator asks for on every channel; a 17th channel; a bus the plug-in lacks) maps to no
// parameter: the answer is "no".
//
// The module is loaded here as a host loads it: its entry points, its factory, a component and
// an edit controller, connected.

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/base/smartpointer.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstmidicontrollers.h>

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstring>
#include <dlfcn.h>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace
{
    using namespace Steinberg;

    // The least a host offers: its name, and no messages of its own.
    class HostApplication : public Vst::IHostApplication
    {
    public:
        tresult PLUGIN_API getName (Vst::String128 name) override
        {
            const char16 text[] = u"test host";
            std::memcpy (name, text, sizeof (text));
            return kResultOk;
        }

        tresult PLUGIN_API createInstance (TUID, TUID, void** instance) override
        {
            *instance = nullptr;
            return kResultFalse;
        }

        tresult PLUGIN_API queryInterface (const TUID iid, void** instance) override
        {
            if (FUnknownPrivate::iidEqual (iid, Vst::IHostApplication::iid) || FUnknownPrivate::iidEqual (iid, FUnknown::iid))
            {
                *instance = this;
                return kResultOk;
            }

            *instance = nullptr;
            return kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    // The built module, entered, and one instance of the plug-in: its component and its edit
    // controller, connected to each other unless asked not to be.
    class LoadedPlugin
    {
    public:
        explicit LoadedPlugin (bool connected = true)
        {
            library = ::dlopen (TINDREL_PLUGIN_BINARY, RTLD_NOW | RTLD_LOCAL);

            if (library == nullptr)
            {
                error = ::dlerror();
                return;
            }

            const auto entry = reinterpret_cast<bool (*) (void*)> (::dlsym (library, "ModuleEntry"));
            const auto getFactory = reinterpret_cast<IPluginFactory* (PLUGIN_API*) ()> (::dlsym (library, "GetPluginFactory"));
            moduleExit = reinterpret_cast<bool (*)()> (::dlsym (library, "ModuleExit"));

            if (entry == nullptr || getFactory == nullptr || moduleExit == nullptr || ! entry (library))
            {
                error = "the module's entry points failed";
                return;
            }

            entered = true;
            factory = owned (getFactory());

            for (int32 i = 0; factory != nullptr && i < factory->countClasses(); ++i)
            {
                PClassInfo info;
                Vst::IComponent* made = nullptr;

                if (factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
                    && factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&made)) == kResultOk)
                {
                    component = owned (made);
                    break;
                }
            }

            if (component == nullptr || component->initialize (&hostApplication) != kResultOk)
            {
                error = "no component";
                return;
            }

            TUID controllerClass {};
            Vst::IEditController* made = nullptr;

            if (component->getControllerClassId (controllerClass) != kResultOk
                || factory->createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&made)) != kResultOk)
            {
                error = "no edit controller";
                return;
            }

            controller = owned (made);

            if (controller->initialize (&hostApplication) != kResultOk)
            {
                error = "the edit controller did not initialise";
                return;
            }

            componentConnection = FUnknownPtr<Vst::IConnectionPoint> (component);
            controllerConnection = FUnknownPtr<Vst::IConnectionPoint> (controller);

            if (componentConnection == nullptr || controllerConnection == nullptr)
            {
                error = "no connection points";
                return;
            }

            if (connected)
            {
                componentConnection->connect (controllerConnection);
                controllerConnection->connect (componentConnection);
                this->connected = true;
            }
        }

        ~LoadedPlugin()
        {
            if (connected)
            {
                componentConnection->disconnect (controllerConnection);
                controllerConnection->disconnect (componentConnection);
            }

            componentConnection = nullptr;
            controllerConnection = nullptr;

            if (controller != nullptr)
                controller->terminate();

            if (component != nullptr)
                component->terminate();

            controller = nullptr;
            component = nullptr;
            factory = nullptr;

            if (entered)
                moduleExit();

            if (library != nullptr)
                ::dlclose (library);
        }

        bool isLoaded() const { return error.empty(); }

        // The edit controller's parameters by their names.
        std::map<std::string, Vst::ParamID> parametersByName() const
        {
            std::map<std::string, Vst::ParamID> parameters;

            for (int32 i = 0; i < controller->getParameterCount(); ++i)
            {
                Vst::ParameterInfo info {};

                if (controller->getParameterInfo (i, info) == kResultOk)
                    parameters[juce::String (juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (info.title))).toStdString()] = info.id;
            }

            return parameters;
        }

        std::string error;
        IPtr<Vst::IEditController> controller;

    private:
        HostApplication hostApplication;
        void* library = nullptr;
        bool (*moduleExit)() = nullptr;
        bool entered = false, connected = false;
        IPtr<IPluginFactory> factory;
        IPtr<Vst::IComponent> component;
        IPtr<Vst::IConnectionPoint> componentConnection, controllerConnection;
    };

    struct Question
    {
        int32 bus;
        int16 channel;
        Vst::CtrlNumber controller;
    };

    std::string describe (const Question& q)
    {
        return "bus " + std::to_string (q.bus) + ", channel " + std::to_string (q.channel) + ", controller " + std::to_string (q.controller);
    }

    // The answer, and the parameter it names when it is "yes".
    std::pair<tresult, Vst::ParamID> ask (Vst::IMidiMapping& mapping, const Question& q)
    {
        Vst::ParamID parameter = Vst::kNoParamId;
        const auto answer = mapping.getMidiControllerAssignment (q.bus, q.channel, q.controller, parameter);
        return { answer, parameter };
    }
}

// Every channel and controller the wrapper keeps maps to the parameter named for it.
TEST (BuiltPluginMidiMapping, EachChannelAndControllerMapsToItsOwnParameter)
{
    const LoadedPlugin plugin;
    ASSERT_TRUE (plugin.isLoaded()) << plugin.error;
    FUnknownPtr<Vst::IMidiMapping> mapping (plugin.controller);
    ASSERT_NE (mapping, nullptr);

    const auto parameters = plugin.parametersByName();
    std::string wrong;

    for (int16 channel = 0; channel < 16; ++channel)
    {
        for (Vst::CtrlNumber controller = 0; controller < Vst::kCountCtrlNumber; ++controller)
        {
            const auto name = "MIDI CC " + std::to_string (channel) + "|" + std::to_string (controller);
            const auto expected = parameters.find (name);
            const auto [answer, parameter] = ask (*mapping, { 0, channel, controller });

            if (answer != kResultTrue || expected == parameters.end() || parameter != expected->second)
                wrong += " [" + name + "]";
        }
    }

    EXPECT_EQ (wrong, "");
}

// Out of range is "no", whatever the plug-in's table holds beside it.
TEST (BuiltPluginMidiMapping, AControllerChannelOrBusOutOfRangeMapsToNothing)
{
    const LoadedPlugin plugin;
    ASSERT_TRUE (plugin.isLoaded()) << plugin.error;
    FUnknownPtr<Vst::IMidiMapping> mapping (plugin.controller);
    ASSERT_NE (mapping, nullptr);

    std::vector<Question> questions;

    // The validator's: the numbers VST3 counts past the table, on every channel.
    for (int16 channel = 0; channel < 16; ++channel)
        for (const auto controller : { Vst::kCtrlProgramChange, Vst::kCtrlPolyPressure })
            questions.push_back ({ 0, channel, (Vst::CtrlNumber) controller });

    for (const auto& q : std::initializer_list<Question> {
             { 0, 16, 0 }, { 0, 16, Vst::kPitchBend }, { 0, -1, 0 }, { 0, 0, -1 }, { 0, 15, Vst::kCountCtrlNumber },
             { 0, 0, 32767 }, { 0, 32767, 0 }, { 0, -32768, -32768 },
             { 1, 0, 0 }, { -1, 0, 0 }, { 1, 15, Vst::kPitchBend } })
        questions.push_back (q);

    for (const auto& q : questions)
        EXPECT_EQ (ask (*mapping, q).first, kResultFalse) << describe (q);
}

// Before the edit controller is connected to its component it has no table to read.
TEST (BuiltPluginMidiMapping, AnUnconnectedControllerMapsNothing)
{
    const LoadedPlugin plugin (false);
    ASSERT_TRUE (plugin.isLoaded()) << plugin.error;
    FUnknownPtr<Vst::IMidiMapping> mapping (plugin.controller);
    ASSERT_NE (mapping, nullptr);

    for (const auto& q : { Question { 0, 0, 0 }, Question { 0, 15, Vst::kPitchBend } })
        EXPECT_EQ (ask (*mapping, q).first, kResultFalse) << describe (q);
}
