#pragma once

#include <memory>
#include <QByteArray>
#include <QObject>

// A component of the window by its objectName() (the name the settings file knows it by), of
// the type it must have; a test that asks for one that is missing ends at once, saying which.
template <class T> T* component(const QObject* form, const char* name)
{
    T* found = form ? form->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    if (!found)
        qFatal("no component \"%s\" of type %s in the window", name,
               T::staticMetaObject.className());
    return found;
}

template <class T> T* component(const QObject& form, const char* name)
{
    return component<T>(&form, name);
}

template <class T, class Form> T* component(const std::unique_ptr<Form>& form, const char* name)
{
    return component<T>(form.get(), name);
}
