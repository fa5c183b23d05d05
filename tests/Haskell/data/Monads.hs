-- Monads: do-blocks over Maybe, lists, a state monad and a parser, with a constructor class.
module Monads where

import Monad (MonadPlus(..), guard, liftM2)

safeDiv _ 0 = Nothing
safeDiv x y = Just (x `div` y)

calc a b c = do
    x <- safeDiv a b
    y <- safeDiv x c
    return (x + y)

pairsUpTo n = do
    x <- [1 .. n]
    y <- [x .. n]
    guard (x + y == n)
    return (x, y)

sequence' [] = return []
sequence' (m : ms) = do
    x <- m
    xs <- sequence' ms
    return (x : xs)

mapM' f xs = sequence' (map f xs)

whenJust (Just x) f = f x
whenJust Nothing _ = return ()

newtype State s a = State { runState :: s -> (a, s) }

instance Monad (State s) where
    return x = State (\s -> (x, s))
    m >>= k = State (\s -> let (a, s') = runState m s in runState (k a) s')

get = State (\s -> (s, s))

put s = State (\_ -> ((), s))

modify f = State (\s -> ((), f s))

evalState m s = fst (runState m s)

counter = do
    n <- get
    put (n + 1)
    return n

labelTree xs = evalState (mapM' label xs) 0
  where label x = do
            n <- counter
            return (n, x)

newtype Parser a = Parser (String -> [(a, String)])

parse (Parser p) s = p s

instance Monad Parser where
    return x = Parser (\s -> [(x, s)])
    p >>= f = Parser (\s -> concat [parse (f a) rest | (a, rest) <- parse p s])

instance MonadPlus Parser where
    mzero = Parser (const [])
    mplus p q = Parser (\s -> parse p s ++ parse q s)

item = Parser (\s -> case s of
                       [] -> []
                       (c : cs) -> [(c, cs)])

sat p = do
    c <- item
    if p c then return c else mzero

char c = sat (== c)

many1 p = do
    x <- p
    xs <- many0 p
    return (x : xs)

many0 p = many1 p `mplus` return []

digit = sat (`elem` "0123456789")

number = do
    ds <- many1 digit
    return (read ds :: Int)

twice m = liftM2 (,) m m

joinM mm = mm >>= id

foldM' f z [] = return z
foldM' f z (x : xs) = f z x >>= \z' -> foldM' f z' xs

printAll xs = mapM_ print xs

main = do
    printAll [1, 2, 3]
    let total = sum [1 .. 10]
    print total
    line <- getLine
    putStrLn (reverse line)
