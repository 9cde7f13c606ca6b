using System;
using System.Collections.Generic;

namespace QueltEngine
{
    // What script classes declare through attributes; the engine calls these
    // by name.
    internal static class AttributeHelperEngine
    {
        // The component types a script class requires, derived classes' first;
        // null when none. A class directly below MonoBehaviour with exactly one
        // attribute gives that attribute's three entries as they are.
        internal static Type[] GetRequiredComponents(Type klass)
        {
            List<Type> list = null;
            while (klass != null && klass != typeof(MonoBehaviour))
            {
                object[] attributes = klass.GetCustomAttributes(typeof(RequiredComponentsAttribute), false);
                for (int i = 0; i < attributes.Length; i++)
                {
                    RequiredComponentsAttribute attribute = (RequiredComponentsAttribute)attributes[i];
                    if (list == null && attributes.Length == 1 && klass.BaseType == typeof(MonoBehaviour))
                        return new Type[] { attribute.m_Type0, attribute.m_Type1, attribute.m_Type2 };
                    if (list == null)
                        list = new List<Type>();
                    if (attribute.m_Type0 != null)
                        list.Add(attribute.m_Type0);
                    if (attribute.m_Type1 != null)
                        list.Add(attribute.m_Type1);
                    if (attribute.m_Type2 != null)
                        list.Add(attribute.m_Type2);
                }
                klass = klass.BaseType;
            }
            return list == null ? null : list.ToArray();
        }

        // True when the class or a base below MonoBehaviour carries
        // EditModeScriptAttribute itself.
        internal static bool CheckIsEditorScript(Type klass)
        {
            while (klass != null && klass != typeof(MonoBehaviour))
            {
                if (klass.GetCustomAttributes(typeof(EditModeScriptAttribute), false).Length != 0)
                    return true;
                klass = klass.BaseType;
            }
            return false;
        }
    }
}
