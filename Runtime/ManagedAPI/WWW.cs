using System;
using System.Collections;
using System.Runtime.CompilerServices;
using System.Runtime.InteropServices;

namespace QueltEngine
{
    // An HTTP download; it starts when made. A coroutine that yields it
    // resumes once it is done. The engine keeps the download in the first
    // field; Dispose cancels and lets it go at once, finalisation lets it go.
    [StructLayout(LayoutKind.Sequential)]
    public sealed class WWW : IDisposable
    {
#pragma warning disable 0649
        internal IntPtr m_Ptr;
#pragma warning restore 0649

        public WWW(string url) : this(url, null, null)
        {
        }

        // With post data a POST carrying the headers; else a GET.
        public WWW(string url, byte[] postData, Hashtable headers)
        {
            string[] flattened = null;
            if (headers != null)
            {
                flattened = new string[headers.Count * 2];
                int i = 0;
                IDictionaryEnumerator entries = headers.GetEnumerator();
                try
                {
                    while (entries.MoveNext())
                    {
                        flattened[i++] = entries.Key.ToString();
                        flattened[i++] = entries.Value.ToString();
                    }
                }
                finally
                {
                    IDisposable disposable = entries as IDisposable;
                    if (disposable != null)
                        disposable.Dispose();
                }
            }
            InitWWW(url, postData, flattened);
        }

        public void Dispose()
        {
            DestroyWWW(true);
        }

        ~WWW()
        {
            DestroyWWW(false);
        }

        // The error text, null without one.
        public extern string error
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        // A new texture of the downloaded PNG or JPEG image at every call.
        public extern Texture2D texture
        {
            [MethodImpl(MethodImplOptions.InternalCall)]
            get;
        }

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void DestroyWWW(bool cancel);

        [MethodImpl(MethodImplOptions.InternalCall)]
        extern void InitWWW(string url, byte[] postData, string[] iHeaders);
    }
}
