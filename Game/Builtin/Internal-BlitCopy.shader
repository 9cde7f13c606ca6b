Shader "Hidden/Internal-BlitCopy" {
	Properties {
		_MainTex ("", 2D) = "white" {}
	}
	SubShader {
		Pass {
			ZTest Always
			Cull Off
			ZWrite Off
			Fog { Mode Off }
			SetTexture [_MainTex] { combine texture }
		}
	}
	Fallback Off
}
