using System;
using System.Collections;
using QueltEngine;

namespace QueltTests
{
    // Downloads from scripts.
    public class Downloader : MonoBehaviour
    {
        public WWW kept;

        // Starts a download with headers {a: 1, b: 2}; returns the pairs in
        // the table's own enumeration order.
        public string StartWithHeaders(string url)
        {
            Hashtable headers = new Hashtable();
            headers["a"] = 1;
            headers["b"] = 2;
            kept = new WWW(url, new byte[] { 1, 2, 3 }, headers);
            string order = "";
            foreach (DictionaryEntry entry in headers)
                order += entry.Key + "=" + entry.Value + " ";
            return order.Trim();
        }

        public void DisposeAndDrop(string url)
        {
            WWW www = new WWW(url);
            www.Dispose();
            string error = www.error;
            LifeLog.Add(this, "disposed:" + error);
        }

        public void Drop(string url)
        {
            new WWW(url);
        }

        // Lets the kept download go, disposed so that nothing waits for the
        // collector.
        public void Forget()
        {
            if (kept != null)
                kept.Dispose();
            kept = null;
        }

        public void Collect()
        {
            GC.Collect();
            GC.WaitForPendingFinalizers();
        }

        public bool TextureOfDisposedRaises(string url)
        {
            WWW www = new WWW(url);
            www.Dispose();
            try
            {
                Texture2D texture = www.texture;
                return texture == null;
            }
            catch (NullReferenceException e)
            {
                LifeLog.Add(this, e.Message);
                return true;
            }
        }

        public IEnumerator Fetch(string url)
        {
            WWW www = new WWW(url);
            LifeLog.Add(this, "fetch");
            yield return www;
            LifeLog.Add(this, "done:" + (www.error == null ? "ok" : www.error));
            www.Dispose();
        }

        public bool StartFetch(string url) { return StartCoroutine(Fetch(url)) != null; }
    }
}
