Sub Main
  Dim i As Integer
  For i = 32000 To 32767
  Next
  x = 1 / 0
End Sub
